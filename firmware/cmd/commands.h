// Every command handler of the command table (dispatch_table.h), grouped by
// the module that carries it. A handler takes the command line (it may split
// it in place) and returns a result code of parse_command.h. Handlers of
// modules not yet written sit in not_built.cpp and answer CMD_FAIL; a module
// takes its handlers over by defining them and deleting their lines there.
#pragma once

// clang-format off

// core/ — RS-485 addressed mode and binary reports
int cmd_Q(char *line);                      // Q
int cmd_star_rs485_off(char *line);         // *rs485 off
int cmd_star_rs485(char *line);             // *rs485
int cmd_star_binr(char *line);              // *binr

// core/ — port roles, baud rates and aux port
int cmd_baudp(char *line);                  // baudp
int cmd_baud(char *line);                   // baud
int cmd_out(char *line);                    // out
int cmd_aout(char *line);                   // aout
int cmd_auxIO(char *line);                  // auxIO
int cmd_star_prevCons(char *line);          // *prevCons
int cmd_star_auxEsc(char *line);            // *auxEsc
int cmd_star_com1main(char *line);          // *com1main
int cmd_star_com0main(char *line);          // *com0main

// cmd/ — the dispatcher itself
int cmd_comment(char *line);                // // (comment line)

// cmd/ — system and diagnostics
int cmd_sb(char *line);                     // sb
int cmd_su(char *line);                     // su
int cmd_SB(char *line);                     // SB
int cmd_SU(char *line);                     // SU
int cmd_star_debug(char *line);             // *debug
int cmd_temp(char *line);                   // temp
int cmd_w(char *line);                      // w
int cmd_vers(char *line);                   // vers
int cmd_star_DEMOMAC(char *line);           // *DEMOMAC
int cmd_star_PONMAC(char *line);            // *PONMAC
int cmd_star_SPL(char *line);               // *SPL
int cmd_star_MFGRESET(char *line);          // *MFGRESET
int cmd_star_RESET(char *line);             // *RESET
int cmd_star_rst(char *line);               // *rst
int cmd_star_SERR(char *line);              // *SERR
int cmd_star_IERR(char *line);              // *IERR
int cmd_star_config(char *line);            // *config
int cmd_star_R(char *line);                 // *R
int cmd_star_W(char *line);                 // *W
int cmd_star_firmware(char *line);          // *firmware
int cmd_star_sht(char *line);               // *sht

// graphics/ — graphics state and drawing
int cmd_pr(char *line);                     // pr
int cmd_pw(char *line);                     // pw
int cmd_ss(char *line);                     // ss
int cmd_sr(char *line);                     // sr
int cmd_p(char *line);                      // p
int cmd_d(char *line);                      // d
int cmd_s(char *line);                      // s
int cmd_S_query(char *line);                // S
int cmd_S(char *line);                      // S
int cmd_o(char *line);                      // o
int cmd_zs(char *line);                     // zs
int cmd_z(char *line);                      // z
int cmd_l(char *line);                      // l
int cmd_r(char *line);                      // r
int cmd_tr(char *line);                     // tr
int cmd_c(char *line);                      // c
int cmd_star_STATE(char *line);             // *STATE
int cmd_star_FB(char *line);                // *FB
int cmd_ws(char *line);                     // ws
int cmd_wr(char *line);                     // wr

// graphics/ — text and fonts
int cmd_tu(char *line);                     // tu 
int cmd_ts(char *line);                     // ts
int cmd_t(char *line);                      // t 
int cmd_T(char *line);                      // T "
int cmd_ta(char *line);                     // ta
int cmd_tm(char *line);                     // tm
int cmd_sc(char *line);                     // sc
int cmd_f_name(char *line);                 // f
int cmd_f_list(char *line);                 // f?
int cmd_f(char *line);                      // f
int cmd_utf8(char *line);                   // utf8

// touch/ — sampling and touch settings
int cmd_tclr(char *line);                   // tclr
int cmd_typematic(char *line);              // typematic
int cmd_star_touchParm(char *line);         // *touchParm
int cmd_star_debounce(char *line);          // *debounce
int cmd_star_getTouch(char *line);          // *getTouch
int cmd_star_ever(char *line);              // *ever
int cmd_star_debugTouch(char *line);        // *debugTouch
int cmd_star_touchSwap(char *line);         // *touchSwap
int cmd_star_tt(char *line);                // *tt
int cmd_star_ttt(char *line);               // *ttt
int cmd_star_td(char *line);                // *td
int cmd_star_tr(char *line);                // *tr
int cmd_star_td2(char *line);               // *td2
int cmd_star_tspan(char *line);             // *tspan
int cmd_star_tplo(char *line);              // *tplo
int cmd_star_tphi(char *line);              // *tphi
int cmd_star_tpDeltaLim(char *line);        // *tpDeltaLim
int cmd_star_tsamp(char *line);             // *tsamp
int cmd_star_tcTimeout(char *line);         // *tcTimeout
int cmd_star_touchMode(char *line);         // *touchMode

// touch/ — calibration
int cmd_tc(char *line);                     // tc
int cmd_star_RT(char *line);                // *RT
int cmd_star_autoCal(char *line);           // *autoCal

// touch/ — hot spots
int cmd_x(char *line);                      // x
int cmd_xt(char *line);                     // xt
int cmd_xsnb(char *line);                   // xsnb
int cmd_xxy(char *line);                    // xxy
int cmd_xxynb(char *line);                  // xxynb
int cmd_xd(char *line);                     // xd
int cmd_xe(char *line);                     // xe
int cmd_xs(char *line);                     // xs
int cmd_star_xn_off(char *line);            // *xn off
int cmd_xc_all(char *line);                 // xc all
int cmd_xc(char *line);                     // xc
int cmd_xset(char *line);                   // xset

// touch/ — bitmap buttons
int cmd_ssb(char *line);                    // ssb
int cmd_bd(char *line);                     // bd
int cmd_bc(char *line);                     // bc

// content/ — image loading
int cmd_star_LOAD(char *line);              // *LOAD
int cmd_sdload(char *line);                 // sdload

// content/ — bitmaps
int cmd_ls(char *line);                     // ls
int cmd_xi(char *line);                     // xi
int cmd_xit(char *line);                    // xit
int cmd_xic(char *line);                    // xic
int cmd_xio(char *line);                    // xio
int cmd_i(char *line);                      // i

// content/ — macros
int cmd_lsmac(char *line);                  // lsmac
int cmd_xa(char *line);                     // xa
int cmd_set_i(char *line);                  // set i
int cmd_set_s(char *line);                  // set s
int cmd_mpush(char *line);                  // mpush
int cmd_mpop(char *line);                   // mpop
int cmd_m(char *line);                      // m
int cmd_m_binary(char *line);               // 0x82 M (binary)
int cmd_m_name(char *line);                 // m
int cmd_xm(char *line);                     // xm
int cmd_star_macdebug(char *line);          // *macdebug
int cmd_star_macnote(char *line);           // *macnote

// content/ — serial data flash
int cmd_star_fhelp(char *line);             // *fhelp
int cmd_star_fid(char *line);               // *fid
int cmd_star_frd(char *line);               // *fr
int cmd_star_fcmpem(char *line);            // *fcmpem
int cmd_star_fwr(char *line);               // *fwr
int cmd_star_fer(char *line);               // *fer
int cmd_star_fser(char *line);              // *fse
int cmd_star_fst(char *line);               // *fst
int cmd_star_fwe(char *line);               // *fwe
int cmd_star_fwd(char *line);               // *fwd

// content/ — data-flash programming and checksums
int cmd_xma(char *line);                    // xma
int cmd_xmc(char *line);                    // xmc
int cmd_xmp(char *line);                    // xmp
int cmd_xmpmax(char *line);                 // xmpmax
int cmd_bdld(char *line);                   // bdld
int cmd_star_CRC(char *line);               // *CRC
int cmd_star_CSUM(char *line);              // *CSUM
int cmd_star_CSUMB(char *line);             // *CSUMB
int cmd_star_CEXT(char *line);              // *CEXT
int cmd_star_BMOFF(char *line);             // *BMOFF

// widgets/ — linear sliders
int cmd_sl(char *line);                     // sl
int cmd_sv(char *line);                     // sv

// widgets/ — circular sliders
int cmd_slc(char *line);                    // slc
int cmd_svc(char *line);                    // svc

// widgets/ — charts
int cmd_cd(char *line);                     // cd
int cmd_cv(char *line);                     // cv

// widgets/ — level bars
int cmd_ld(char *line);                     // ld
int cmd_lv(char *line);                     // lv

// widgets/ — meters
int cmd_md(char *line);                     // md
int cmd_mv(char *line);                     // mv

// widgets/ — animations
int cmd_anic(char *line);                   // anic
int cmd_anid(char *line);                   // tfd, anid
int cmd_anix(char *line);                   // anix, tfx
int cmd_anis(char *line);                   // anis
int cmd_anie(char *line);                   // tfe, anie
int cmd_ani(char *line);                    // ani , ani+ 
int cmd_tf(char *line);                     // tf 
int cmd_tf_query(char *line);               // tf
int cmd_ani_query(char *line);              // ani

// indicators/ — beeper and alarm
int cmd_beep(char *line);                   // beep
int cmd_beepw(char *line);                  // beepw
int cmd_al(char *line);                     // al
int cmd_bv(char *line);                     // bv
int cmd_bf(char *line);                     // bf
int cmd_bMaX(char *line);                   // bMaX
int cmd_bb(char *line);                     // bb
int cmd_rb_alarm(char *line);               // rb
int cmd_rb(char *line);                     // rb

// indicators/ — backlight, panel power and LEDs
int cmd_xbl_on(char *line);                 // xbl on
int cmd_xbl_off(char *line);                // xbl of
int cmd_v_on(char *line);                   // v on
int cmd_v_off(char *line);                  // v of
int cmd_led(char *line);                    // led
int cmd_xbb(char *line);                    // xbb
int cmd_star_vq(char *line);                // *vq
int cmd_star_maxBrite(char *line);          // *maxBrite
int cmd_star_minBrite(char *line);          // *minBrite
int cmd_star_invEnaHiTrue(char *line);      // *invEnaHiTrue
int cmd_star_pwmIsEnable(char *line);       // *pwmIsEnable

// settings/ — settings block
int cmd_star_eer(char *line);               // *eer
int cmd_star_eew(char *line);               // *eew
int cmd_star_eed(char *line);               // *eed
int cmd_star_eec(char *line);               // *eec
int cmd_star_ees(char *line);               // *ees

// panel/ — display panel
int cmd_wvr(char *line);                    // wvr
int cmd_wrf(char *line);                    // wrf
int cmd_star_panel(char *line);             // *panel
int cmd_star_touchadj(char *line);          // *touchadj
int cmd_star_orient(char *line);            // *orient
int cmd_star_getScreenAsBMPFile(char *line);// *getScreenAsBMPFile
int cmd_star_hpw(char *line);               // *hpw
int cmd_star_hfp(char *line);               // *hfp
int cmd_star_hbp(char *line);               // *hbp
int cmd_star_vpw(char *line);               // *vpw
int cmd_star_vfp(char *line);               // *vfp
int cmd_star_vbp(char *line);               // *vbp
int cmd_star_paneladj(char *line);          // *paneladj
// clang-format on
