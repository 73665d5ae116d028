/* Memory map of the module on the versatilepb board (128 MB of RAM at 0).
 *
 *   0x00000000  exception vectors, copied here at start-up
 *   0x00010000  IMAGE: code, constant data and the load image of .data
 *   0x00800000  RAM:   .data, the frame buffer and the 11 MB image buffer
 *                      (each in its own region, so that the size report can
 *                      leave them out), .bss, the stacks and a small heap
 *                      for the C library
 *   0x07BFF000  the serial data flash model's state and, from 0x07C00000,
 *               its 4 MB of cells: outside the image, so that neither a
 *               restart nor a power cycle of the emulator touches them
 *
 * The image is loaded by the emulator as an ELF file; .data is still copied
 * from its load image so that a watchdog restart finds the power-on values.
 */
ENTRY(_start)

MEMORY
{
    IMAGE (rx)  : ORIGIN = 0x00010000, LENGTH = 0x007F0000
    RAM   (rwx) : ORIGIN = 0x00800000, LENGTH = 0x073FF000
}

SECTIONS
{
    .text : {
        KEEP(*(.vectors))
        KEEP(*(.text.start))
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(.preinit_array))
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
        KEEP(*(.fini_array*))
        KEEP(*(.init))
        KEEP(*(.fini))
        . = ALIGN(4);
    } > IMAGE

    .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } > IMAGE
    .ARM.exidx : {
        __exidx_start = .;
        *(.ARM.exidx* .gnu.linkonce.armexidx.*)
        __exidx_end = .;
    } > IMAGE

    .data : ALIGN(8) {
        __data_start = .;
        *(.data .data.*)
        . = ALIGN(4);
        __data_end = .;
    } > RAM AT > IMAGE
    __data_load = LOADADDR(.data);

    /* The board's own words that must outlive a watchdog restart. */
    .noinit (NOLOAD) : ALIGN(4) {
        *(.noinit .noinit.*)
    } > RAM

    /* The LCD controller scans this; it survives a watchdog restart. */
    .framebuffer (NOLOAD) : ALIGN(4096) {
        __fb_start = .;
        *(.framebuffer)
        __fb_end = .;
    } > RAM

    /* The 11 MB image buffer: zeroed at start-up like .bss. */
    .extmem (NOLOAD) : ALIGN(4096) {
        __extmem_start = .;
        *(.bss.ExtMemBuffer .bss.ExtMemBuffer.* .bss.*ExtMemBuffer*)
        . = ALIGN(4);
        __extmem_end = .;
    } > RAM

    .bss (NOLOAD) : ALIGN(8) {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    } > RAM

    .stacks (NOLOAD) : ALIGN(8) {
        . += 0x10000; __stack_svc_top = .;
        . += 0x2000;  __stack_irq_top = .;
        . += 0x400;   __stack_fiq_top = .;
        . += 0x400;   __stack_abt_top = .;
        . += 0x400;   __stack_und_top = .;
    } > RAM

    .heap (NOLOAD) : ALIGN(8) {
        __heap_start = .;
        . += 0x4000;
        __heap_end = .;
    } > RAM

}
