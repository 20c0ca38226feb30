// Every test program takes its locale from the environment, as the window
// does when Qt starts it: the suite also runs under a locale that writes a
// decimal comma, so that a conversion which follows the locale shows there.
#include <clocale>

namespace {

[[maybe_unused]] const bool g_environmentLocale = std::setlocale(LC_ALL, "") != nullptr;

} // namespace
