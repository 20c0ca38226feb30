// The snapshot page. Least form: a page with no controls yet.
#pragma once

#include "controlpage.h"

class IC_Snapshot : public ControlPage {
    Q_OBJECT
  public:
    using ControlPage::ControlPage;
    bool IsSupported() override { return true; }
};
