// Process entry of drivemap: binds the workstation and runs the driver.
#include "driver/driver.h"

int main(int argc, char** argv) { return drivemap::main(argc, argv); }
