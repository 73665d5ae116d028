// The command table: every test parse_command tries, in the order it tries
// them, and what a host and this firmware's tools need to know of each. The
// order is the command language: many keywords share prefixes and several
// commands are recognised by a formatted parse, so an entry may only be moved
// if no line could be taken by both it and an entry it passes.
//
// X(test, kind, text, n, handler, family, reply)
//   test     the entry's number, 1-200, in ascending order
//   kind     how the line is tested (DispatchKind in dispatch.h):
//            EXACT         the whole line equals text
//            EXACT_RS485   EXACT, tried only in RS-485 addressed mode
//            PREFIX        the first n characters equal text (n == its length)
//            CHARS         the first n (1 or 2) characters equal text
//            FORMAT        scanning the line with the pattern text converts
//                          exactly n items
//            FORMAT_MIN    ... at least n items
//            FORMAT_BLANK  the first two characters equal those of the
//                          pattern (its second is a blank), then FORMAT
//            BINARY_MACRO  binary command 0x82 'M'
//   handler  the command's function (declared by commands.h)
//   family   the group of commands it belongs to (COMMAND_FAMILIES below):
//            the manual's chapters
//   reply    what the host gets back for the line (CommandReply below)
//
// Entries 4, 6, 39 and 47 have several rows with one number: the forms of the
// entry, tried in order; a line none of them takes goes on to the next entry.
// A handler that returns CMD_CONTINUE passes the line on to the next entry,
// not to the next row of its own entry.
//
// The firmware itself uses only the first five columns; the manual generator
// and the fuzz driver read the rest.
#pragma once

#include <cstdint>

// clang-format off
#define DISPATCH_TABLE(X)                                                                          \
    X(1, PREFIX, "md", 2, cmd_md, METER, CODE)                                                     \
    X(2, FORMAT, "mv %d %d", 2, cmd_mv, METER, CODE)                                               \
    X(3, EXACT, "tclr", 0, cmd_tclr, TOUCH, CODE)                                                  \
    X(4, CHARS, "pr", 2, cmd_pr, DRAW, CODE)                                                       \
    X(4, CHARS, "pw", 2, cmd_pw, DRAW, CODE)                                                       \
    X(5, EXACT_RS485, "Q", 0, cmd_Q, RS485, CODE)                                                  \
    X(6, PREFIX, "*rs485 off", 10, cmd_star_rs485_off, RS485, LINK)                                \
    X(6, FORMAT, "*rs485 %c%c%c", 3, cmd_star_rs485, RS485, LINK)                                  \
    X(7, EXACT, "ss", 0, cmd_ss, DRAW, CODE)                                                       \
    X(8, EXACT, "sr", 0, cmd_sr, DRAW, CODE)                                                       \
    X(9, PREFIX, "anic", 4, cmd_anic, ANIM, CODE)                                                  \
    X(10, FORMAT, "tfd %d %d", 2, cmd_anid, ANIM, CODE)                                            \
    X(11, FORMAT, "anid %d %d", 2, cmd_anid, ANIM, CODE)                                           \
    X(12, FORMAT, "anix %d", 1, cmd_anix, ANIM, CODE)                                              \
    X(13, FORMAT, "tfx %d", 1, cmd_anix, ANIM, CODE)                                               \
    X(14, PREFIX, "anis", 4, cmd_anis, ANIM, CODE)                                                 \
    X(15, FORMAT, "tfe %d", 1, cmd_anie, ANIM, CODE)                                               \
    X(16, FORMAT, "anie %d", 1, cmd_anie, ANIM, CODE)                                              \
    X(17, PREFIX, "ani ", 4, cmd_ani, ANIM, CODE)                                                  \
    X(18, PREFIX, "ani+ ", 5, cmd_ani, ANIM, CODE)                                                 \
    X(19, PREFIX, "tf ", 3, cmd_tf, ANIM, CODE)                                                    \
    X(20, PREFIX, "tf", 2, cmd_tf_query, ANIM, TEXT)                                               \
    X(21, PREFIX, "ani", 3, cmd_ani_query, ANIM, TEXT)                                             \
    X(22, PREFIX, "tu ", 3, cmd_tu, TEXT, CODE)                                                    \
    X(23, PREFIX, "ts", 2, cmd_ts, TEXT, CODE)                                                     \
    X(24, PREFIX, "t ", 2, cmd_t, TEXT, CODE)                                                      \
    X(25, PREFIX, "T \"", 3, cmd_T, TEXT, CODE)                                                    \
    X(26, FORMAT, "p %u", 1, cmd_p, DRAW, CODE)                                                    \
    X(27, PREFIX, "ta", 2, cmd_ta, TEXT, CODE)                                                     \
    X(28, FORMAT, "sb %d", 1, cmd_sb, SYSTEM, CODE)                                                \
    X(29, EXACT, "su", 0, cmd_su, SYSTEM, CODE)                                                    \
    X(30, FORMAT, "SB %c%c%c", 3, cmd_SB, SYSTEM, CODE)                                            \
    X(31, EXACT, "SU", 0, cmd_SU, SYSTEM, CODE)                                                    \
    X(32, FORMAT, "*debug %d", 1, cmd_star_debug, SYSTEM, CODE)                                    \
    X(33, PREFIX, "baudp", 5, cmd_baudp, PORTS, LINK)                                              \
    X(34, PREFIX, "baud", 4, cmd_baud, PORTS, LINK)                                                \
    X(35, PREFIX, "temp", 4, cmd_temp, SYSTEM, CODE)                                               \
    X(36, PREFIX, "typematic", 9, cmd_typematic, TOUCH, CODE)                                      \
    X(37, PREFIX, "*touchParm", 10, cmd_star_touchParm, TOUCH, CODE)                               \
    X(38, PREFIX, "*debounce", 9, cmd_star_debounce, TOUCH, CODE)                                  \
    X(39, PREFIX, "lsmac", 5, cmd_lsmac, MACRO, TEXT)                                              \
    X(39, PREFIX, "ls", 2, cmd_ls, BITMAP, TEXT)                                                   \
    X(40, PREFIX, "xbl on", 6, cmd_xbl_on, LIGHT, CODE)                                            \
    X(41, PREFIX, "xbl of", 6, cmd_xbl_off, LIGHT, CODE)                                           \
    X(42, PREFIX, "xa", 2, cmd_xa, MACRO, CODE)                                                    \
    X(43, FORMAT, "set i%d %d", 2, cmd_set_i, MACRO, CODE)                                         \
    X(44, FORMAT, "set s%d", 1, cmd_set_s, MACRO, CODE)                                            \
    X(45, PREFIX, "mpush", 5, cmd_mpush, MACRO, CODE)                                              \
    X(46, PREFIX, "mpop", 4, cmd_mpop, MACRO, CODE)                                                \
    X(47, FORMAT, "m%d", 1, cmd_m, MACRO, WAITS)                                                   \
    X(47, BINARY_MACRO, "\x82M", 2, cmd_m_binary, MACRO, WAITS)                                    \
    X(47, FORMAT_BLANK, "m %s", 1, cmd_m_name, MACRO, WAITS)                                       \
    X(48, FORMAT, "xi %d%d%d", 3, cmd_xi, BITMAP, CODE)                                            \
    X(49, FORMAT, "xit %d%d%d%x", 4, cmd_xit, BITMAP, CODE)                                        \
    X(50, FORMAT, "xic %d%d%d%d%d%d%d", 7, cmd_xic, BITMAP, CODE)                                  \
    X(51, FORMAT, "xio %d%d%d%d%d%d", 6, cmd_xio, BITMAP, CODE)                                    \
    X(52, PREFIX, "xma", 3, cmd_xma, FLASHPROG, CODE)                                              \
    X(53, PREFIX, "xmc", 3, cmd_xmc, FLASHPROG, CODE)                                              \
    X(54, FORMAT, "xmp %x %x %d", 3, cmd_xmp, FLASHPROG, LINK)                                     \
    X(55, EXACT, "xmpmax", 0, cmd_xmpmax, FLASHPROG, CODE)                                         \
    X(56, PREFIX, "xm", 2, cmd_xm, MACRO, CODE)                                                    \
    X(57, FORMAT, "bdld %d %lx %ld %ld", 4, cmd_bdld, FLASHPROG, LINK)                             \
    X(58, FORMAT, "*eer %x", 1, cmd_star_eer, SETTINGS, CODE)                                      \
    X(59, FORMAT, "*eew %x %x", 2, cmd_star_eew, SETTINGS, CODE)                                   \
    X(60, PREFIX, "*eed", 4, cmd_star_eed, SETTINGS, TEXT)                                         \
    X(61, PREFIX, "*eec", 4, cmd_star_eec, SETTINGS, CODE)                                         \
    X(62, PREFIX, "*ees", 4, cmd_star_ees, SETTINGS, CODE)                                         \
    X(63, FORMAT, "beep %u", 1, cmd_beep, BEEPER, CODE)                                            \
    X(64, FORMAT, "beepw %u", 1, cmd_beepw, BEEPER, WAITS)                                         \
    X(65, FORMAT, "al %d %u", 2, cmd_al, BEEPER, CODE)                                             \
    X(66, PREFIX, "bv", 2, cmd_bv, BEEPER, CODE)                                                   \
    X(67, PREFIX, "bf", 2, cmd_bf, BEEPER, CODE)                                                   \
    X(68, FORMAT, "bMaX %u", 1, cmd_bMaX, BEEPER, CODE)                                            \
    X(69, FORMAT, "bb %u", 1, cmd_bb, BEEPER, CODE)                                                \
    X(70, FORMAT, "rb %u %u %d", 3, cmd_rb_alarm, BEEPER, CODE)                                    \
    X(71, FORMAT, "rb %u %u", 2, cmd_rb, BEEPER, CODE)                                             \
    X(72, FORMAT, "d %9s", 1, cmd_d, DRAW, CODE)                                                   \
    X(73, FORMAT, "s %d %d", 2, cmd_s, DRAW, CODE)                                                 \
    X(74, EXACT, "S", 0, cmd_S_query, DRAW, CODE)                                                  \
    X(75, FORMAT, "S %x %x", 2, cmd_S, DRAW, CODE)                                                 \
    X(76, PREFIX, "tm", 2, cmd_tm, TEXT, CODE)                                                     \
    X(77, FORMAT, "sc %d %d", 2, cmd_sc, TEXT, CODE)                                               \
    X(78, PREFIX, "out", 3, cmd_out, PORTS, NONE)                                                  \
    X(79, PREFIX, "aout", 4, cmd_aout, PORTS, CODE)                                                \
    X(80, PREFIX, "auxIO", 5, cmd_auxIO, PORTS, LINK)                                              \
    X(81, CHARS, "o", 1, cmd_o, DRAW, CODE)                                                        \
    X(82, PREFIX, "v on", 4, cmd_v_on, LIGHT, CODE)                                                \
    X(83, PREFIX, "v of", 4, cmd_v_off, LIGHT, CODE)                                               \
    X(84, PREFIX, "zs", 2, cmd_zs, DRAW, CODE)                                                     \
    X(85, EXACT, "z", 0, cmd_z, DRAW, CODE)                                                        \
    X(86, FORMAT, "l %d%d%d%d", 4, cmd_l, DRAW, CODE)                                              \
    X(87, CHARS, "r", 1, cmd_r, DRAW, CODE)                                                        \
    X(88, CHARS, "tr", 2, cmd_tr, DRAW, CODE)                                                      \
    X(89, FORMAT, "c %d%d%d", 3, cmd_c, DRAW, CODE)                                                \
    X(90, EXACT, "f", 0, cmd_f_name, TEXT, CODE)                                                   \
    X(91, EXACT, "f?", 0, cmd_f_list, TEXT, TEXT)                                                  \
    X(92, FORMAT, "f %9s", 1, cmd_f, TEXT, CODE)                                                   \
    X(93, FORMAT, "x %d %d %d %d %d", 5, cmd_x, HOTSPOT, CODE)                                     \
    X(94, FORMAT, "xt %d %d %d %d %d", 5, cmd_xt, HOTSPOT, CODE)                                   \
    X(95, FORMAT, "xsnb %d %d %d %d %d", 5, cmd_xsnb, HOTSPOT, CODE)                               \
    X(96, FORMAT, "xxy %d %d %d %d %d", 5, cmd_xxy, HOTSPOT, CODE)                                 \
    X(97, FORMAT, "xxynb %d %d %d %d %d", 5, cmd_xxynb, HOTSPOT, CODE)                             \
    X(98, PREFIX, "xd", 2, cmd_xd, HOTSPOT, CODE)                                                  \
    X(99, PREFIX, "xe", 2, cmd_xe, HOTSPOT, CODE)                                                  \
    X(100, FORMAT, "xs %d %d %d %d %d", 5, cmd_xs, HOTSPOT, CODE)                                  \
    X(101, EXACT, "*xn off", 0, cmd_star_xn_off, HOTSPOT, CODE)                                    \
    X(102, PREFIX, "xc all", 6, cmd_xc_all, HOTSPOT, CODE)                                         \
    X(103, FORMAT, "xc %d", 1, cmd_xc, HOTSPOT, CODE)                                              \
    X(104, PREFIX, "xset", 4, cmd_xset, HOTSPOT, CODE)                                             \
    X(105, PREFIX, "*STATE", 6, cmd_star_STATE, DRAW, CODE)                                        \
    X(106, FORMAT, "led %9s", 1, cmd_led, LIGHT, CODE)                                             \
    X(107, FORMAT, "w %u", 1, cmd_w, SYSTEM, WAITS)                                                \
    X(108, PREFIX, "vers", 4, cmd_vers, SYSTEM, CODE)                                              \
    X(109, FORMAT, "i %d%d%d", 3, cmd_i, BITMAP, CODE)                                             \
    X(110, FORMAT, "ssb %d %d", 2, cmd_ssb, BUTTON, CODE)                                          \
    X(111, FORMAT, "bd %d%d%d%d", 4, cmd_bd, BUTTON, CODE)                                         \
    X(112, FORMAT, "bc %d", 1, cmd_bc, BUTTON, CODE)                                               \
    X(113, PREFIX, "tc", 2, cmd_tc, CALIB, WAITS)                                                  \
    X(114, FORMAT, "sl %d %d %d %d %d %d %d %d %d %d%d", 11, cmd_sl, SLIDER, CODE)                 \
    X(115, FORMAT, "sv %d %d", 2, cmd_sv, SLIDER, CODE)                                            \
    X(116, FORMAT, "slc %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", 15, cmd_slc, CSLIDER, CODE) \
    X(117, FORMAT, "svc %d %d", 2, cmd_svc, CSLIDER, CODE)                                         \
    X(118, EXACT, "*getTouch", 0, cmd_star_getTouch, TOUCH, CODE)                                  \
    X(119, PREFIX, "xbb", 3, cmd_xbb, LIGHT, CODE)                                                 \
    X(120, FORMAT, "*macdebug %d", 1, cmd_star_macdebug, MACRO, CODE)                              \
    X(121, FORMAT, "*binr %d", 1, cmd_star_binr, RS485, LINK)                                      \
    X(122, PREFIX, "*macnote", 8, cmd_star_macnote, MACRO, CODE)                                   \
    X(123, PREFIX, "*DEMOMAC", 8, cmd_star_DEMOMAC, SYSTEM, CODE)                                  \
    X(124, PREFIX, "*PONMAC", 7, cmd_star_PONMAC, SYSTEM, CODE)                                    \
    X(125, PREFIX, "*SPL", 4, cmd_star_SPL, SYSTEM, CODE)                                          \
    X(126, PREFIX, "*MFGRESET", 9, cmd_star_MFGRESET, SYSTEM, RESTART)                             \
    X(127, PREFIX, "*RESET", 6, cmd_star_RESET, SYSTEM, RESTART)                                   \
    /* a 7-character compare of a 5-character word: the whole line */                              \
    X(128, EXACT, "*LOAD", 0, cmd_star_LOAD, LOAD, WAITS)                                          \
    X(129, FORMAT, "*FB %d", 1, cmd_star_FB, DRAW, TEXT)                                           \
    X(130, EXACT, "*CRC", 0, cmd_star_CRC, FLASHPROG, CODE)                                        \
    X(131, EXACT, "*CSUM", 0, cmd_star_CSUM, FLASHPROG, WAITS)                                     \
    X(132, EXACT, "*CSUMB", 0, cmd_star_CSUMB, FLASHPROG, WAITS)                                   \
    X(133, PREFIX, "*CEXT", 5, cmd_star_CEXT, FLASHPROG, CODE)                                     \
    X(134, EXACT, "*RT", 0, cmd_star_RT, CALIB, CODE)                                              \
    X(135, EXACT, "*ever", 0, cmd_star_ever, TOUCH, CODE)                                          \
    X(136, EXACT, "*prevCons", 0, cmd_star_prevCons, PORTS, NONE)                                  \
    X(137, PREFIX, "*auxEsc", 7, cmd_star_auxEsc, PORTS, CODE)                                     \
    X(138, EXACT, "*com1main", 0, cmd_star_com1main, PORTS, LINK)                                  \
    X(139, EXACT, "*com0main", 0, cmd_star_com0main, PORTS, LINK)                                  \
    X(140, FORMAT, "*debugTouch %d", 1, cmd_star_debugTouch, TOUCH, CODE)                          \
    X(141, PREFIX, "utf8", 4, cmd_utf8, TEXT, CODE)                                                \
    X(142, EXACT, "*rst", 0, cmd_star_rst, SYSTEM, CODE)                                           \
    X(143, EXACT, "*SERR", 0, cmd_star_SERR, SYSTEM, CODE)                                         \
    X(144, EXACT, "*IERR", 0, cmd_star_IERR, SYSTEM, CODE)                                         \
    X(145, EXACT, "*BMOFF", 0, cmd_star_BMOFF, FLASHPROG, CODE)                                    \
    X(146, PREFIX, "cd", 2, cmd_cd, CHART, CODE)                                                   \
    X(147, CHARS, "cv", 2, cmd_cv, CHART, CODE)                                                    \
    X(148, PREFIX, "ld", 2, cmd_ld, LEVELBAR, CODE)                                                \
    X(149, FORMAT, "lv %d %d", 2, cmd_lv, LEVELBAR, CODE)                                          \
    X(150, FORMAT_MIN, "ws %d%d%d%d%d", 4, cmd_ws, DRAW, CODE)                                     \
    X(151, FORMAT_MIN, "wr %d%d%d", 2, cmd_wr, DRAW, CODE)                                         \
    X(152, PREFIX, "wvr", 3, cmd_wvr, PANEL, CODE)                                                 \
    X(153, PREFIX, "wrf", 3, cmd_wrf, PANEL, CODE)                                                 \
    X(154, EXACT, "*panel", 0, cmd_star_panel, PANEL, CODE)                                        \
    X(155, PREFIX, "*config", 7, cmd_star_config, SYSTEM, TEXT)                                    \
    X(156, PREFIX, "*touchSwap", 10, cmd_star_touchSwap, TOUCH, CODE)                              \
    X(157, EXACT, "*tt", 0, cmd_star_tt, TOUCH, CODE)                                              \
    X(158, EXACT, "*ttt", 0, cmd_star_ttt, TOUCH, WAITS)                                           \
    X(159, PREFIX, "*touchadj", 9, cmd_star_touchadj, PANEL, WAITS)                                \
    X(160, EXACT, "*td", 0, cmd_star_td, TOUCH, WAITS)                                             \
    X(161, EXACT, "*tr", 0, cmd_star_tr, TOUCH, WAITS)                                             \
    X(162, EXACT, "*td2", 0, cmd_star_td2, TOUCH, WAITS)                                           \
    X(163, FORMAT, "*R %x", 1, cmd_star_R, SYSTEM, CODE)                                           \
    X(164, FORMAT, "*W %x %x", 2, cmd_star_W, SYSTEM, CODE)                                        \
    X(165, PREFIX, "*orient", 7, cmd_star_orient, PANEL, CODE)                                     \
    X(166, PREFIX, "*autoCal", 8, cmd_star_autoCal, CALIB, CODE)                                   \
    X(167, PREFIX, "*tspan", 6, cmd_star_tspan, TOUCH, CODE)                                       \
    X(168, PREFIX, "*tplo", 5, cmd_star_tplo, TOUCH, CODE)                                         \
    X(169, PREFIX, "*tphi", 5, cmd_star_tphi, TOUCH, CODE)                                         \
    X(170, PREFIX, "*tpDeltaLim", 11, cmd_star_tpDeltaLim, TOUCH, CODE)                            \
    X(171, PREFIX, "*tsamp", 6, cmd_star_tsamp, TOUCH, CODE)                                       \
    X(172, PREFIX, "*tcTimeout", 10, cmd_star_tcTimeout, TOUCH, CODE)                              \
    X(173, PREFIX, "*vq", 3, cmd_star_vq, LIGHT, CODE)                                             \
    X(174, PREFIX, "*maxBrite", 9, cmd_star_maxBrite, LIGHT, CODE)                                 \
    X(175, PREFIX, "*minBrite", 9, cmd_star_minBrite, LIGHT, CODE)                                 \
    X(176, PREFIX, "*invEnaHiTrue", 13, cmd_star_invEnaHiTrue, LIGHT, CODE)                        \
    X(177, PREFIX, "*pwmIsEnable", 12, cmd_star_pwmIsEnable, LIGHT, CODE)                          \
    X(178, PREFIX, "*touchMode", 10, cmd_star_touchMode, TOUCH, CODE)                              \
    X(179, EXACT, "*getScreenAsBMPFile", 0, cmd_star_getScreenAsBMPFile, PANEL, WAITS)             \
    X(180, PREFIX, "*firmware", 9, cmd_star_firmware, SYSTEM, TEXT)                                \
    X(181, PREFIX, "*hpw", 4, cmd_star_hpw, PANEL, CODE)                                           \
    X(182, PREFIX, "*hfp", 4, cmd_star_hfp, PANEL, CODE)                                           \
    X(183, PREFIX, "*hbp", 4, cmd_star_hbp, PANEL, CODE)                                           \
    X(184, PREFIX, "*vpw", 4, cmd_star_vpw, PANEL, CODE)                                           \
    X(185, PREFIX, "*vfp", 4, cmd_star_vfp, PANEL, CODE)                                           \
    X(186, PREFIX, "*vbp", 4, cmd_star_vbp, PANEL, CODE)                                           \
    X(187, PREFIX, "*paneladj", 9, cmd_star_paneladj, PANEL, WAITS)                                \
    X(188, CHARS, "//", 2, cmd_comment, LINES, CODE)                                               \
    X(189, EXACT, "*fhelp", 0, cmd_star_fhelp, FLASH, CODE)                                        \
    X(190, EXACT, "*fid", 0, cmd_star_fid, FLASH, CODE)                                            \
    X(191, PREFIX, "*fr", 3, cmd_star_frd, FLASH, TEXT)                                            \
    X(192, EXACT, "*fcmpem", 0, cmd_star_fcmpem, FLASH, WAITS)                                     \
    X(193, EXACT, "*fwr", 0, cmd_star_fwr, FLASH, CODE)                                            \
    X(194, EXACT, "*fer", 0, cmd_star_fer, FLASH, WAITS)                                           \
    X(195, PREFIX, "*fse", 4, cmd_star_fser, FLASH, WAITS)                                         \
    X(196, EXACT, "*fst", 0, cmd_star_fst, FLASH, CODE)                                            \
    X(197, EXACT, "*fwe", 0, cmd_star_fwe, FLASH, CODE)                                            \
    X(198, EXACT, "*fwd", 0, cmd_star_fwd, FLASH, CODE)                                            \
    X(199, EXACT, "*sht", 0, cmd_star_sht, SYSTEM, TEXT)                                           \
    X(200, FORMAT, "sdload %8s", 1, cmd_sdload, LOAD, WAITS)

// X(id, title): the families of commands, in the order the manual gives them.
#define COMMAND_FAMILIES(X)                                                                        \
    X(RS485, "RS-485 addressed mode and binary reports")                                           \
    X(PORTS, "Port roles, baud rates and aux port")                                                \
    X(LINES, "Comment lines")                                                                      \
    X(SYSTEM, "System and diagnostics")                                                            \
    X(DRAW, "Graphics state and drawing")                                                          \
    X(TEXT, "Text and fonts")                                                                      \
    X(TOUCH, "Sampling and touch settings")                                                        \
    X(CALIB, "Calibration")                                                                        \
    X(HOTSPOT, "Hot spots")                                                                        \
    X(BUTTON, "Bitmap buttons")                                                                    \
    X(LOAD, "Image loading")                                                                       \
    X(BITMAP, "Bitmaps")                                                                           \
    X(MACRO, "Macros")                                                                             \
    X(FLASH, "Serial data flash")                                                                  \
    X(FLASHPROG, "Data-flash programming and checksums")                                           \
    X(SLIDER, "Linear sliders")                                                                    \
    X(CSLIDER, "Circular sliders")                                                                 \
    X(CHART, "Charts")                                                                             \
    X(LEVELBAR, "Level bars")                                                                      \
    X(METER, "Meters")                                                                             \
    X(ANIM, "Animations")                                                                          \
    X(BEEPER, "Beeper and alarm")                                                                  \
    X(LIGHT, "Backlight, panel power and LEDs")                                                    \
    X(SETTINGS, "Settings block")                                                                  \
    X(PANEL, "Display panel")

// X(id, word, meaning): what the host gets back for a line of the command.
// A report may come at any time in between.
#define COMMAND_REPLIES(X)                                                                         \
    X(CODE, "code", "one reply code, after the answer lines if the command has any")               \
    X(TEXT, "text", "lines of stored text, which may hold anything (even a line that is a "        \
                    "bare `>`), then one reply code")                                              \
    X(WAITS, "waits", "one reply code once done: the command first waits for a touch, a key "      \
                      "or a long job")                                                             \
    X(RESTART, "restart", "no reply code: the module starts again with its start-up messages "     \
                          "(one reply code if it refuses)")                                        \
    X(LINK, "link", "the command changes the link (rate, port, mode or protocol); its entry "      \
                    "says what is sent where")                                                     \
    X(NONE, "none", "no reply code, only what the command sends")
// clang-format on

#define COMMAND_COUNT(...) +1
// Makes one enumerator from one entry of COMMAND_FAMILIES by joining FAMILY_ to its id; the "..."
// takes the title, which is not needed here. The table's family column holds the same bare ids, so
// code that walks DISPATCH_TABLE can join the same prefix to that column: the row of "md" has
// METER, which gives FAMILY_METER. An id in a row that is missing from COMMAND_FAMILIES would then
// fail to compile. Commas inside a title do no harm, because a string literal is a single macro
// argument.
#define COMMAND_FAMILY_ID(id, ...) FAMILY_##id,
// The values follow the order of COMMAND_FAMILIES and start at 0, so FAMILY_RS485 is 0,
// FAMILY_PORTS is 1 and FAMILY_PANEL, the last, is 24. Moving or inserting a family renumbers
// those after it, so anything indexed by these values should be built from the same list. The
// enumerators are unscoped and share one namespace with those of CommandReply. The prefix is what
// keeps them apart where both lists use an id: TEXT gives FAMILY_TEXT, which is 5, and REPLY_TEXT,
// which is 1.
enum CommandFamily : uint8_t { COMMAND_FAMILIES(COMMAND_FAMILY_ID) };
// COMMAND_COUNT turns each entry into +1, so the initialiser reads 0 +1 +1 and so on, and comes to
// 25 for the present list. It is one more than the last enumerator, which makes it the size for an
// array indexed by CommandFamily and the exclusive limit for a loop over the families. A family
// added to the list is counted without a change here. The leading 0 keeps the expression valid
// even for an empty list.
constexpr int COMMAND_FAMILY_COUNT = 0 COMMAND_FAMILIES(COMMAND_COUNT);
// The same construction for the replies. Here the "..." takes two arguments, the word and its
// meaning. A meaning written as several string literals with no comma between them is still one
// argument, and the compiler joins the pieces into one string.
#define COMMAND_REPLY_ID(id, ...) REPLY_##id,
// Numbered from 0 in the order of COMMAND_REPLIES: REPLY_CODE is 0, REPLY_TEXT 1, REPLY_WAITS 2,
// REPLY_RESTART 3, REPLY_LINK 4 and REPLY_NONE 5. The last column of a table row becomes one of
// these once REPLY_ is joined to it, so the row of "*RESET" gives REPLY_RESTART. REPLY_NONE is an
// ordinary value at the end of the list and not 0, so a zeroed field reads as REPLY_CODE and
// cannot stand for a missing reply.
enum CommandReply : uint8_t { COMMAND_REPLIES(COMMAND_REPLY_ID) };
// Comes to 6 for the present list, one more than REPLY_NONE. COMMAND_COUNT is expanded here for
// the last time, so the helper macros have to stay defined down to this line and can be dropped
// right after it. The enumerators and the two counts remain, as they no longer depend on the
// macros.
constexpr int COMMAND_REPLY_COUNT = 0 COMMAND_REPLIES(COMMAND_COUNT);
#undef COMMAND_REPLY_ID
#undef COMMAND_FAMILY_ID
#undef COMMAND_COUNT
