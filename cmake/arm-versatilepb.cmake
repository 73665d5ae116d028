# The module's firmware as a bootable image for the versatilepb board
# (ARM926EJ-S, built for the ARM920T instruction set the module's chip has):
# no operating system, no exceptions, no RTTI, newlib-nano, our own start-up
# code and linker script (ports/arm).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(VOXA_ARM_CPU "-mcpu=arm920t -marm")
set(CMAKE_C_FLAGS_INIT "${VOXA_ARM_CPU} --specs=nano.specs -ffunction-sections -fdata-sections")
set(CMAKE_ASM_FLAGS_INIT "${VOXA_ARM_CPU}")
set(CMAKE_CXX_FLAGS_INIT "${VOXA_ARM_CPU} --specs=nano.specs -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit -ffunction-sections -fdata-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${VOXA_ARM_CPU} -nostartfiles -Wl,--gc-sections")
