// The exposure page. Least form: a page with no controls yet.
#pragma once

#include "controlpage.h"

class SC_Exposure : public ControlPage {
    Q_OBJECT
  public:
    using ControlPage::ControlPage;
    bool IsSupported() override { return false; }
};
