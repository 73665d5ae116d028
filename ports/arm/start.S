@ Start-up of the module on the versatilepb board (ARM926EJ-S, run as an ARM920T).
@
@ The reset entry is also where the watchdog restart lands: everything from
@ here on rebuilds RAM state, so a restart and a power-on take the same road.
@ Vectors are copied to address 0, each exception mode gets its stack,
@ .data comes from its load image, .bss and the image buffer are zeroed,
@ static constructors run, then main().

    .syntax unified
    .arm

    .equ MODE_FIQ, 0x11
    .equ MODE_IRQ, 0x12
    .equ MODE_SVC, 0x13
    .equ MODE_ABT, 0x17
    .equ MODE_UND, 0x1B
    .equ NO_INT,   0xC0        @ I and F bits

    .section .vectors, "ax"
    .global _vectors
_vectors:
    ldr pc, v_reset
    ldr pc, v_undef
    ldr pc, v_swi
    ldr pc, v_pabort
    ldr pc, v_dabort
    nop
    ldr pc, v_irq
    ldr pc, v_fiq
v_reset:  .word _start
v_undef:  .word arm_exc_undef
v_swi:    .word arm_exc_swi
v_pabort: .word arm_exc_pabort
v_dabort: .word arm_exc_dabort
    .word 0
v_irq:    .word arm_irq_entry
v_fiq:    .word arm_exc_fiq
_vectors_end:

    .section .text.start, "ax"
    .global _start
_start:
    msr cpsr_c, #(MODE_SVC | NO_INT)

    @ Vectors to address 0 (16 words: the branches and their targets).
    ldr r0, =_vectors
    mov r1, #0
    ldr r2, =_vectors_end
1:  ldr r3, [r0], #4
    str r3, [r1], #4
    cmp r0, r2
    blo 1b

    @ One stack per mode; the stacks grow down from the end of their areas.
    msr cpsr_c, #(MODE_FIQ | NO_INT)
    ldr sp, =__stack_fiq_top
    msr cpsr_c, #(MODE_IRQ | NO_INT)
    ldr sp, =__stack_irq_top
    msr cpsr_c, #(MODE_ABT | NO_INT)
    ldr sp, =__stack_abt_top
    msr cpsr_c, #(MODE_UND | NO_INT)
    ldr sp, =__stack_und_top
    msr cpsr_c, #(MODE_SVC | NO_INT)
    ldr sp, =__stack_svc_top

    @ .data from its load image.
    ldr r0, =__data_load
    ldr r1, =__data_start
    ldr r2, =__data_end
2:  cmp r1, r2
    ldrlo r3, [r0], #4
    strlo r3, [r1], #4
    blo 2b

    @ .bss, then the image buffer area (also zero at power-on).
    ldr r0, =__bss_start
    ldr r1, =__bss_end
    bl zero_words
    ldr r0, =__extmem_start
    ldr r1, =__extmem_end
    bl zero_words

    @ The board decides whether the picture survives (watchdog restart) or
    @ not (power-on), before any constructor can touch the devices.
    bl board_reset_entry

    @ Static constructors.
    ldr r4, =__init_array_start
    ldr r5, =__init_array_end
3:  cmp r4, r5
    bhs 4f
    ldr r3, [r4], #4
    mov lr, pc
    bx r3
    b 3b
4:
    bl main
5:  b 5b

@ Zeroes the words from r0 up to r1 (both word aligned). Uses r0-r3.
zero_words:
    mov r2, #0
    mov r3, #0
1:  cmp r0, r1
    bxhs lr
    stmia r0!, {r2}
    b 1b

@ IRQ: the board's dispatcher runs in IRQ mode with interrupts masked, so
@ handlers never nest. The IRQ stack stays 8-byte aligned (six words).
    .global arm_irq_entry
arm_irq_entry:
    sub lr, lr, #4
    stmfd sp!, {r0-r3, r12, lr}
    bl board_irq_dispatch
    ldmfd sp!, {r0-r3, r12, pc}^

@ Faults: report which and where, then stop (the board's fault handler never
@ returns).
    .macro fault_entry name, code, adjust
    .global \name
\name:
    sub r1, lr, #\adjust
    mov r0, #\code
    ldr sp, =__stack_abt_top
    b board_fault
    .endm

    fault_entry arm_exc_undef, 0, 4
    fault_entry arm_exc_swi, 1, 4
    fault_entry arm_exc_pabort, 2, 4
    fault_entry arm_exc_dabort, 3, 8
    fault_entry arm_exc_fiq, 4, 4

    .ltorg
