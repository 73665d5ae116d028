// Meters: analogue gauges. A face bitmap of the image with a filled polygon
// needle that turns about a pivot to show a value between a minimum and a
// maximum; the mdb form also draws a coloured band arc on the face when the
// meter is defined. The table is kept until a meter is redefined: screen
// clears leave it alone.
#pragma once

#include <cstdint>

#include "lib/gui/gui.h"

enum {
    METERS = 8,
    METER_POINTS = 10,   // needle corners at most
    METER_POINTS_MIN = 3,
    METER_NO_ARC = -1,   // arc colour of a meter defined without a band
};

struct MeterRecord {
    int32_t faceX;   // screen position of the face bitmap, origin included
    int32_t faceY;
    uint32_t bitmap;   // face bitmap number
    int16_t pivotX;   // screen position of the needle's pivot
    int16_t pivotY;
    GUI_POINT points[METER_POINTS];   // relative to the pivot, turned to the initial value
    uint8_t count;   // needle corners, 3-10
    uint32_t needleColor;   // 0xBBGGRR: the foreground colour at definition
    uint32_t needleColorCopy;   // not read
    int32_t init;   // the value the stored points are turned to
    int32_t value;   // the value shown now
    int32_t angleMin;   // degrees at the minimum, stored as 360 minus the given angle
    int32_t angleMax;   // degrees at the maximum, likewise
    int32_t min;
    int32_t max;
    int16_t boxX0, boxY0, boxX1, boxY1;   // screen box of the needle last drawn
    int32_t bandStart;   // band values of the arc
    int32_t bandEnd;
    int32_t bandStartAngle;   // arc degrees of the band values
    int32_t bandEndAngle;
    int32_t arcRadius;
    int32_t arcWidth;
    uint32_t arcColor;   // 0xBBGGRR, all ones without an arc
    uint32_t bandColor2;   // kept, not drawn
};

extern MeterRecord meters[METERS];

// Start-up: every meter zero, so that mv fails until one is defined.
void ZN_Meter_Init(void);

// md / mdb: parses and defines a meter, draws its face (and arc) and the
// needle at the initial value. 1 on success; 0 after a notification saying
// why.
int meterDefine(const char *line);

// mv: turns meter n's needle to `value`. 1 on success, also when the value
// is the one shown (nothing is drawn); 0 for a meter outside 0-7, a value
// outside its range or a face bitmap the image does not hold.
int meterValue(int n, int32_t value);

// The angle span from the minimum to the maximum in degrees, 1-360 (a full
// turn when both angles are the same).
int32_t _ZN_Meter_Span(const MeterRecord *m);

// Points turned by `radians` about (0, 0), counter-clockwise on the screen
// for a positive angle: x' = x cos + y sin, y' = -x sin + y cos, each
// truncated toward zero and held to 16 bits. dest may be src.
void _ZN_Meter_Turn(GUI_POINT *dest, const GUI_POINT *src, int count, float radians);
