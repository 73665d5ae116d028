// The command table: every test parse_command tries, in the order it tries
// them. The order is the command language: many keywords share prefixes and
// several commands are recognised by a formatted parse, so an entry may only
// be moved if no line could be taken by both it and an entry it passes.
//
// X(test, kind, text, n, handler)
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
//   handler  the command's function (commands.h)
//
// Entries 4, 6, 39 and 47 have several rows with one number: the forms of the
// entry, tried in order; a line none of them takes goes on to the next entry.
// A handler that returns CMD_CONTINUE passes the line on to the next entry,
// not to the next row of its own entry.
#pragma once

// clang-format off
#define DISPATCH_TABLE(X)                                                           \
    X(1, PREFIX, "md", 2, cmd_md)                                                   \
    X(2, FORMAT, "mv %d %d", 2, cmd_mv)                                             \
    X(3, EXACT, "tclr", 0, cmd_tclr)                                                \
    X(4, CHARS, "pr", 2, cmd_pr)                                                    \
    X(4, CHARS, "pw", 2, cmd_pw)                                                    \
    X(5, EXACT_RS485, "Q", 0, cmd_Q)                                                \
    X(6, PREFIX, "*rs485 off", 10, cmd_star_rs485_off)                              \
    X(6, FORMAT, "*rs485 %c%c%c", 3, cmd_star_rs485)                                \
    X(7, EXACT, "ss", 0, cmd_ss)                                                    \
    X(8, EXACT, "sr", 0, cmd_sr)                                                    \
    X(9, PREFIX, "anic", 4, cmd_anic)                                               \
    X(10, FORMAT, "tfd %d %d", 2, cmd_anid)                                         \
    X(11, FORMAT, "anid %d %d", 2, cmd_anid)                                        \
    X(12, FORMAT, "anix %d", 1, cmd_anix)                                           \
    X(13, FORMAT, "tfx %d", 1, cmd_anix)                                            \
    X(14, PREFIX, "anis", 4, cmd_anis)                                              \
    X(15, FORMAT, "tfe %d", 1, cmd_anie)                                            \
    X(16, FORMAT, "anie %d", 1, cmd_anie)                                           \
    X(17, PREFIX, "ani ", 4, cmd_ani)                                               \
    X(18, PREFIX, "ani+ ", 5, cmd_ani)                                              \
    X(19, PREFIX, "tf ", 3, cmd_tf)                                                 \
    X(20, PREFIX, "tf", 2, cmd_tf_query)                                            \
    X(21, PREFIX, "ani", 3, cmd_ani_query)                                          \
    X(22, PREFIX, "tu ", 3, cmd_tu)                                                 \
    X(23, PREFIX, "ts", 2, cmd_ts)                                                  \
    X(24, PREFIX, "t ", 2, cmd_t)                                                   \
    X(25, PREFIX, "T \"", 3, cmd_T)                                                 \
    X(26, FORMAT, "p %u", 1, cmd_p)                                                 \
    X(27, PREFIX, "ta", 2, cmd_ta)                                                  \
    X(28, FORMAT, "sb %d", 1, cmd_sb)                                               \
    X(29, EXACT, "su", 0, cmd_su)                                                   \
    X(30, FORMAT, "SB %c%c%c", 3, cmd_SB)                                           \
    X(31, EXACT, "SU", 0, cmd_SU)                                                   \
    X(32, FORMAT, "*debug %d", 1, cmd_star_debug)                                   \
    X(33, PREFIX, "baudp", 5, cmd_baudp)                                            \
    X(34, PREFIX, "baud", 4, cmd_baud)                                              \
    X(35, PREFIX, "temp", 4, cmd_temp)                                              \
    X(36, PREFIX, "typematic", 9, cmd_typematic)                                    \
    X(37, PREFIX, "*touchParm", 10, cmd_star_touchParm)                             \
    X(38, PREFIX, "*debounce", 9, cmd_star_debounce)                                \
    X(39, PREFIX, "lsmac", 5, cmd_lsmac)                                            \
    X(39, PREFIX, "ls", 2, cmd_ls)                                                  \
    X(40, PREFIX, "xbl on", 6, cmd_xbl_on)                                          \
    X(41, PREFIX, "xbl of", 6, cmd_xbl_off)                                         \
    X(42, PREFIX, "xa", 2, cmd_xa)                                                  \
    X(43, FORMAT, "set i%d %d", 2, cmd_set_i)                                       \
    X(44, FORMAT, "set s%d", 1, cmd_set_s)                                          \
    X(45, PREFIX, "mpush", 5, cmd_mpush)                                            \
    X(46, PREFIX, "mpop", 4, cmd_mpop)                                              \
    X(47, FORMAT, "m%d", 1, cmd_m)                                                  \
    X(47, BINARY_MACRO, "\x82M", 2, cmd_m_binary)                                   \
    X(47, FORMAT_BLANK, "m %s", 1, cmd_m_name)                                      \
    X(48, FORMAT, "xi %d%d%d", 3, cmd_xi)                                           \
    X(49, FORMAT, "xit %d%d%d%x", 4, cmd_xit)                                       \
    X(50, FORMAT, "xic %d%d%d%d%d%d%d", 7, cmd_xic)                                 \
    X(51, FORMAT, "xio %d%d%d%d%d%d", 6, cmd_xio)                                   \
    X(52, PREFIX, "xma", 3, cmd_xma)                                                \
    X(53, PREFIX, "xmc", 3, cmd_xmc)                                                \
    X(54, FORMAT, "xmp %x %x %d", 3, cmd_xmp)                                       \
    X(55, EXACT, "xmpmax", 0, cmd_xmpmax)                                           \
    X(56, PREFIX, "xm", 2, cmd_xm)                                                  \
    X(57, FORMAT, "bdld %d %lx %ld %ld", 4, cmd_bdld)                               \
    X(58, FORMAT, "*eer %x", 1, cmd_star_eer)                                       \
    X(59, FORMAT, "*eew %x %x", 2, cmd_star_eew)                                    \
    X(60, PREFIX, "*eed", 4, cmd_star_eed)                                          \
    X(61, PREFIX, "*eec", 4, cmd_star_eec)                                          \
    X(62, PREFIX, "*ees", 4, cmd_star_ees)                                          \
    X(63, FORMAT, "beep %u", 1, cmd_beep)                                           \
    X(64, FORMAT, "beepw %u", 1, cmd_beepw)                                         \
    X(65, FORMAT, "al %d %u", 2, cmd_al)                                            \
    X(66, PREFIX, "bv", 2, cmd_bv)                                                  \
    X(67, PREFIX, "bf", 2, cmd_bf)                                                  \
    X(68, FORMAT, "bMaX %u", 1, cmd_bMaX)                                           \
    X(69, FORMAT, "bb %u", 1, cmd_bb)                                               \
    X(70, FORMAT, "rb %u %u %d", 3, cmd_rb_alarm)                                   \
    X(71, FORMAT, "rb %u %u", 2, cmd_rb)                                            \
    X(72, FORMAT, "d %9s", 1, cmd_d)                                                \
    X(73, FORMAT, "s %d %d", 2, cmd_s)                                              \
    X(74, EXACT, "S", 0, cmd_S_query)                                               \
    X(75, FORMAT, "S %x %x", 2, cmd_S)                                              \
    X(76, PREFIX, "tm", 2, cmd_tm)                                                  \
    X(77, FORMAT, "sc %d %d", 2, cmd_sc)                                            \
    X(78, PREFIX, "out", 3, cmd_out)                                                \
    X(79, PREFIX, "aout", 4, cmd_aout)                                              \
    X(80, PREFIX, "auxIO", 5, cmd_auxIO)                                            \
    X(81, CHARS, "o", 1, cmd_o)                                                     \
    X(82, PREFIX, "v on", 4, cmd_v_on)                                              \
    X(83, PREFIX, "v of", 4, cmd_v_off)                                             \
    X(84, PREFIX, "zs", 2, cmd_zs)                                                  \
    X(85, EXACT, "z", 0, cmd_z)                                                     \
    X(86, FORMAT, "l %d%d%d%d", 4, cmd_l)                                           \
    X(87, CHARS, "r", 1, cmd_r)                                                     \
    X(88, CHARS, "tr", 2, cmd_tr)                                                   \
    X(89, FORMAT, "c %d%d%d", 3, cmd_c)                                             \
    X(90, EXACT, "f", 0, cmd_f_name)                                                \
    X(91, EXACT, "f?", 0, cmd_f_list)                                               \
    X(92, FORMAT, "f %9s", 1, cmd_f)                                                \
    X(93, FORMAT, "x %d %d %d %d %d", 5, cmd_x)                                     \
    X(94, FORMAT, "xt %d %d %d %d %d", 5, cmd_xt)                                   \
    X(95, FORMAT, "xsnb %d %d %d %d %d", 5, cmd_xsnb)                               \
    X(96, FORMAT, "xxy %d %d %d %d %d", 5, cmd_xxy)                                 \
    X(97, FORMAT, "xxynb %d %d %d %d %d", 5, cmd_xxynb)                             \
    X(98, PREFIX, "xd", 2, cmd_xd)                                                  \
    X(99, PREFIX, "xe", 2, cmd_xe)                                                  \
    X(100, FORMAT, "xs %d %d %d %d %d", 5, cmd_xs)                                  \
    X(101, EXACT, "*xn off", 0, cmd_star_xn_off)                                    \
    X(102, PREFIX, "xc all", 6, cmd_xc_all)                                         \
    X(103, FORMAT, "xc %d", 1, cmd_xc)                                              \
    X(104, PREFIX, "xset", 4, cmd_xset)                                             \
    X(105, PREFIX, "*STATE", 6, cmd_star_STATE)                                     \
    X(106, FORMAT, "led %9s", 1, cmd_led)                                           \
    X(107, FORMAT, "w %u", 1, cmd_w)                                                \
    X(108, PREFIX, "vers", 4, cmd_vers)                                             \
    X(109, FORMAT, "i %d%d%d", 3, cmd_i)                                            \
    X(110, FORMAT, "ssb %d %d", 2, cmd_ssb)                                         \
    X(111, FORMAT, "bd %d%d%d%d", 4, cmd_bd)                                        \
    X(112, FORMAT, "bc %d", 1, cmd_bc)                                              \
    X(113, PREFIX, "tc", 2, cmd_tc)                                                 \
    X(114, FORMAT, "sl %d %d %d %d %d %d %d %d %d %d%d", 11, cmd_sl)                \
    X(115, FORMAT, "sv %d %d", 2, cmd_sv)                                           \
    X(116, FORMAT, "slc %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", 15, cmd_slc) \
    X(117, FORMAT, "svc %d %d", 2, cmd_svc)                                         \
    X(118, EXACT, "*getTouch", 0, cmd_star_getTouch)                                \
    X(119, PREFIX, "xbb", 3, cmd_xbb)                                               \
    X(120, FORMAT, "*macdebug %d", 1, cmd_star_macdebug)                            \
    X(121, FORMAT, "*binr %d", 1, cmd_star_binr)                                    \
    X(122, PREFIX, "*macnote", 8, cmd_star_macnote)                                 \
    X(123, PREFIX, "*DEMOMAC", 8, cmd_star_DEMOMAC)                                 \
    X(124, PREFIX, "*PONMAC", 7, cmd_star_PONMAC)                                   \
    X(125, PREFIX, "*SPL", 4, cmd_star_SPL)                                         \
    X(126, PREFIX, "*MFGRESET", 9, cmd_star_MFGRESET)                               \
    X(127, PREFIX, "*RESET", 6, cmd_star_RESET)                                     \
    /* a 7-character compare of a 5-character word: the whole line */              \
    X(128, EXACT, "*LOAD", 0, cmd_star_LOAD)                                        \
    X(129, FORMAT, "*FB %d", 1, cmd_star_FB)                                        \
    X(130, EXACT, "*CRC", 0, cmd_star_CRC)                                          \
    X(131, EXACT, "*CSUM", 0, cmd_star_CSUM)                                        \
    X(132, EXACT, "*CSUMB", 0, cmd_star_CSUMB)                                      \
    X(133, PREFIX, "*CEXT", 5, cmd_star_CEXT)                                       \
    X(134, EXACT, "*RT", 0, cmd_star_RT)                                            \
    X(135, EXACT, "*ever", 0, cmd_star_ever)                                        \
    X(136, EXACT, "*prevCons", 0, cmd_star_prevCons)                                \
    X(137, PREFIX, "*auxEsc", 7, cmd_star_auxEsc)                                   \
    X(138, EXACT, "*com1main", 0, cmd_star_com1main)                                \
    X(139, EXACT, "*com0main", 0, cmd_star_com0main)                                \
    X(140, FORMAT, "*debugTouch %d", 1, cmd_star_debugTouch)                        \
    X(141, PREFIX, "utf8", 4, cmd_utf8)                                             \
    X(142, EXACT, "*rst", 0, cmd_star_rst)                                          \
    X(143, EXACT, "*SERR", 0, cmd_star_SERR)                                        \
    X(144, EXACT, "*IERR", 0, cmd_star_IERR)                                        \
    X(145, EXACT, "*BMOFF", 0, cmd_star_BMOFF)                                      \
    X(146, PREFIX, "cd", 2, cmd_cd)                                                 \
    X(147, CHARS, "cv", 2, cmd_cv)                                                  \
    X(148, PREFIX, "ld", 2, cmd_ld)                                                 \
    X(149, FORMAT, "lv %d %d", 2, cmd_lv)                                           \
    X(150, FORMAT_MIN, "ws %d%d%d%d%d", 4, cmd_ws)                                  \
    X(151, FORMAT_MIN, "wr %d%d%d", 2, cmd_wr)                                      \
    X(152, PREFIX, "wvr", 3, cmd_wvr)                                               \
    X(153, PREFIX, "wrf", 3, cmd_wrf)                                               \
    X(154, EXACT, "*panel", 0, cmd_star_panel)                                      \
    X(155, PREFIX, "*config", 7, cmd_star_config)                                   \
    X(156, PREFIX, "*touchSwap", 10, cmd_star_touchSwap)                            \
    X(157, EXACT, "*tt", 0, cmd_star_tt)                                            \
    X(158, EXACT, "*ttt", 0, cmd_star_ttt)                                          \
    X(159, PREFIX, "*touchadj", 9, cmd_star_touchadj)                               \
    X(160, EXACT, "*td", 0, cmd_star_td)                                            \
    X(161, EXACT, "*tr", 0, cmd_star_tr)                                            \
    X(162, EXACT, "*td2", 0, cmd_star_td2)                                          \
    X(163, FORMAT, "*R %x", 1, cmd_star_R)                                          \
    X(164, FORMAT, "*W %x %x", 2, cmd_star_W)                                       \
    X(165, PREFIX, "*orient", 7, cmd_star_orient)                                   \
    X(166, PREFIX, "*autoCal", 8, cmd_star_autoCal)                                 \
    X(167, PREFIX, "*tspan", 6, cmd_star_tspan)                                     \
    X(168, PREFIX, "*tplo", 5, cmd_star_tplo)                                       \
    X(169, PREFIX, "*tphi", 5, cmd_star_tphi)                                       \
    X(170, PREFIX, "*tpDeltaLim", 11, cmd_star_tpDeltaLim)                          \
    X(171, PREFIX, "*tsamp", 6, cmd_star_tsamp)                                     \
    X(172, PREFIX, "*tcTimeout", 10, cmd_star_tcTimeout)                            \
    X(173, PREFIX, "*vq", 3, cmd_star_vq)                                           \
    X(174, PREFIX, "*maxBrite", 9, cmd_star_maxBrite)                               \
    X(175, PREFIX, "*minBrite", 9, cmd_star_minBrite)                               \
    X(176, PREFIX, "*invEnaHiTrue", 13, cmd_star_invEnaHiTrue)                      \
    X(177, PREFIX, "*pwmIsEnable", 12, cmd_star_pwmIsEnable)                        \
    X(178, PREFIX, "*touchMode", 10, cmd_star_touchMode)                            \
    X(179, EXACT, "*getScreenAsBMPFile", 0, cmd_star_getScreenAsBMPFile)            \
    X(180, PREFIX, "*firmware", 9, cmd_star_firmware)                               \
    X(181, PREFIX, "*hpw", 4, cmd_star_hpw)                                         \
    X(182, PREFIX, "*hfp", 4, cmd_star_hfp)                                         \
    X(183, PREFIX, "*hbp", 4, cmd_star_hbp)                                         \
    X(184, PREFIX, "*vpw", 4, cmd_star_vpw)                                         \
    X(185, PREFIX, "*vfp", 4, cmd_star_vfp)                                         \
    X(186, PREFIX, "*vbp", 4, cmd_star_vbp)                                         \
    X(187, PREFIX, "*paneladj", 9, cmd_star_paneladj)                               \
    X(188, CHARS, "//", 2, cmd_comment)                                             \
    X(189, EXACT, "*fhelp", 0, cmd_star_fhelp)                                      \
    X(190, EXACT, "*fid", 0, cmd_star_fid)                                          \
    X(191, PREFIX, "*fr", 3, cmd_star_frd)                                          \
    X(192, EXACT, "*fcmpem", 0, cmd_star_fcmpem)                                    \
    X(193, EXACT, "*fwr", 0, cmd_star_fwr)                                          \
    X(194, EXACT, "*fer", 0, cmd_star_fer)                                          \
    X(195, PREFIX, "*fse", 4, cmd_star_fser)                                        \
    X(196, EXACT, "*fst", 0, cmd_star_fst)                                          \
    X(197, EXACT, "*fwe", 0, cmd_star_fwe)                                          \
    X(198, EXACT, "*fwd", 0, cmd_star_fwd)                                          \
    X(199, EXACT, "*sht", 0, cmd_star_sht)                                          \
    X(200, FORMAT, "sdload %8s", 1, cmd_sdload)
// clang-format on
