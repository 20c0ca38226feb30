// A family's handlers swapped for the test's for the length of a scope; what
// stood before is put back, so that later tests of the same program meet the
// real module.
#pragma once

#include "sensorlib/misc_families.h"

class FakeFamily {
  public:
    FakeFamily(misc_family token, const misc_family_t &fake) : token_(token), saved_(misc_familyHandlers(token))
    {
        misc_registerFamily(token, &fake);
    }
    ~FakeFamily() { misc_registerFamily(token_, saved_); }
    FakeFamily(const FakeFamily &) = delete;
    FakeFamily &operator=(const FakeFamily &) = delete;

  private:
    misc_family token_;
    const misc_family_t *saved_;
};
