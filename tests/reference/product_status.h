// The reference reader's outcome in the product's terms, for the tests
// and the fuzz target that compare the two.
#pragma once

#include "number/number_reading.h"
#include "reference/reference_read.h"

namespace tubewrap::reference {

inline NumberStatus product_status(ReadStatus status) {
    switch (status) {
    case ReadStatus::number:
        return NumberStatus::number;
    case ReadStatus::no_number:
        return NumberStatus::no_number;
    case ReadStatus::out_of_range:
        return NumberStatus::out_of_range;
    }
    return NumberStatus::no_number; // not reached: every status is named above
}

} // namespace tubewrap::reference
