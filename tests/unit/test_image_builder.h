// A small builder for bitmap/macro images in tests: records in table order,
// each content placed after the table, every offset counted from the image's
// first byte. Fields can be overwritten afterwards to make hostile images.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace imagetest {

inline void put16(std::vector<uint8_t> &d, size_t at, uint32_t v)
{
    d[at] = (uint8_t)v;
    d[at + 1] = (uint8_t)(v >> 8);
}

inline void put32(std::vector<uint8_t> &d, size_t at, uint32_t v)
{
    put16(d, at, v & 0xFFFF);
    put16(d, at + 2, v >> 16);
}

inline uint32_t get32(const uint8_t *p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}

struct Record {
    uint8_t type = 0;
    std::vector<uint8_t> content;   // offsets inside it are relative to the content
    std::vector<size_t> relocate;   // positions in content of offsets to make absolute
    bool sizeIsCount = false;   // type 3: the size field counts macros
    uint32_t count = 0;
};

struct Image {
    uint16_t magic = 0xFEEB;
    std::vector<Record> records;

    Image &blank()
    {
        records.push_back(Record{});
        return *this;
    }

    // type 1, 2 (data is then run-length units) or 5.
    Image &bitmap(uint8_t type, int w, int h, const std::vector<uint8_t> &data, uint32_t key = 0)
    {
        Record r;
        r.type = type;
        r.content.assign(20, 0);
        put16(r.content, 0, (uint32_t)w);
        put16(r.content, 2, (uint32_t)h);
        put16(r.content, 4, 2u * (uint32_t)w);
        put16(r.content, 6, 16);
        put32(r.content, 8, 20);   // pixels right after the descriptor
        put32(r.content, 12, key);
        r.content.insert(r.content.end(), data.begin(), data.end());
        r.relocate = {8};
        records.push_back(r);
        return *this;
    }

    Image &pixels(uint8_t type, int w, int h, const std::vector<uint16_t> &px, uint32_t key = 0)
    {
        std::vector<uint8_t> d;
        for (uint16_t p : px) {
            d.push_back((uint8_t)p);
            d.push_back((uint8_t)(p >> 8));
        }
        return bitmap(type, w, h, d, key);
    }

    Image &font(const std::string &name, const std::vector<uint8_t> &guip)
    {
        Record r;
        r.type = 4;
        r.content.assign(8, 0);
        r.content.insert(r.content.end(), name.begin(), name.end());
        r.content.push_back(0);
        while (r.content.size() % 4)
            r.content.push_back(0);
        put32(r.content, 0, 8);
        put32(r.content, 4, (uint32_t)r.content.size());
        r.content.insert(r.content.end(), guip.begin(), guip.end());
        r.relocate = {0, 4};
        records.push_back(r);
        return *this;
    }

    // Record 0: macro entries (text offset, 4 reserved bytes) and the texts.
    Image &macros(const std::vector<std::string> &texts)
    {
        Record r;
        r.type = 3;
        r.sizeIsCount = true;
        r.count = (uint32_t)texts.size();
        r.content.assign(8 * texts.size(), 0);
        for (size_t i = 0; i < texts.size(); i++) {
            put32(r.content, 8 * i, (uint32_t)r.content.size());
            r.relocate.push_back(8 * i);
            r.content.insert(r.content.end(), texts[i].begin(), texts[i].end());
            r.content.push_back(0);
        }
        records.push_back(r);
        return *this;
    }

    std::vector<uint8_t> build() const
    {
        size_t table = 8 + 12 * records.size();
        std::vector<uint8_t> d(table, 0);
        put16(d, 0, magic);
        put16(d, 2, (uint32_t)records.size());
        for (size_t i = 0; i < records.size(); i++) {
            const Record &r = records[i];
            while (d.size() % 4)
                d.push_back(0);
            uint32_t at = (uint32_t)d.size();
            size_t e = 8 + 12 * i;
            d[e] = r.type;
            put32(d, e + 4, r.content.empty() && r.type == 0 ? 0 : at);
            put32(d, e + 8, r.sizeIsCount ? r.count : (uint32_t)r.content.size());
            d.insert(d.end(), r.content.begin(), r.content.end());
            for (size_t pos : r.relocate)
                put32(d, at + pos, at + get32(&d[at + pos]));
        }
        put32(d, 4, (uint32_t)d.size());
        return d;
    }
};

// The image offsets of record n's entry and content in a built image.
inline size_t entryAt(uint32_t n)
{
    return 8 + 12 * (size_t)n;
}
inline uint32_t contentAt(const std::vector<uint8_t> &image, uint32_t n)
{
    return get32(&image[entryAt(n) + 4]);
}

}   // namespace imagetest
