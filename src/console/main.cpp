#include "console/converter_run.h"

int main() {
    return tubewrap::run_converter();
}
