# Bare-metal ARM926EJ-S: the module's processor. Used to check that firmware/
# and lib/ compile with no operating system, no exceptions and no RTTI.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_FLAGS_INIT "-mcpu=arm926ej-s -marm --specs=nano.specs -ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "-mcpu=arm926ej-s -marm --specs=nano.specs -fno-exceptions -fno-rtti -fno-threadsafe-statics -ffunction-sections -fdata-sections")
