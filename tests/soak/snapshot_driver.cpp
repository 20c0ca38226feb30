/*
 * Takes stills one at a time through the window and sorts each by how it ended. tick() ends a
 * saved still or starts the next; poll() follows the capture state, has the files checked once in
 * review and closes the still when the state is back at 0. start() takes the baselines that poll()
 * and finish() compare against, so a verdict covers one still's span.
 */
#include "snapshot_driver.h"

#include "app/vistrelx.h"
#include "camera/apbase.h"
#include "camera/display.h"
#include "colorpipe/capture.h"
#include "colorpipe/colorpipe.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <sstream>

namespace {

// The stuck check counts this state too, so a held still has to be ended within kStuck.
constexpr int kReview = 9;
constexpr std::chrono::seconds kStuck{5};

bool ends_with(const std::string &s, const std::string &tail)
{
    // The size test comes first: with a shorter s the subtraction would wrap round and compare()
    // would throw.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string describe(const FaultMark &m)
{
    return std::string(m.unplugged ? "unplugged" : "plugged") + ", " + std::to_string(m.unplugs) + " unplugs, " +
           std::to_string(m.droppedGrabs) + " dropped grabs, " + std::to_string(m.failedTransfers) +
           " failed transfers";
}

} // namespace

// A save outranks any message shown along the way, and a fault cannot excuse a still that ended
// without one: that stays Lost.
StillEnd still_end(bool saved, bool told, const FaultMark &start, const FaultMark &end)
{
    if (saved)
        return StillEnd::Saved;
    if (!told)
        return StillEnd::Lost;
    return still_fault_over(start, end) ? StillEnd::Excused : StillEnd::Failed;
}

bool still_over(const StillMark &start, const StillMark &end)
{
    // The count catches a still that began and ended between the marks, neither of them active:
    // started 4, then 5.
    return start.active || end.active || end.started != start.started;
}

SnapshotDriver::SnapshotDriver(VistrelX *window, std::string folder, int width, int height)
    : window_(window), folder_(std::move(folder)), width_(width), height_(height)
{
}

int SnapshotDriver::state() const
{
    return window_->camera()->m_pColorPipe->GetState(CAPTURE_MODE);
}

CCapture &SnapshotDriver::capture() const
{
    return *window_->camera()->m_pDisplay->m_pCapture;
}

void SnapshotDriver::noteMessage(const char *text)
{
    // A null text counts as well, since finish() goes by the count alone.
    ++messageCount_;
    std::lock_guard<std::mutex> g(messageLock_);
    messages_.emplace_back(text ? text : "");
}

std::vector<std::string> SnapshotDriver::messages()
{
    std::lock_guard<std::mutex> g(messageLock_);
    return messages_;
}

// A still ended at this tick leaves the stream to itself until the next.
void SnapshotDriver::tick(bool mayStart)
{
    poll();
    if (holding()) {
        endHeld();
        return;
    }
    if (!active_ && mayStart && state() == 0)
        start();
}

bool SnapshotDriver::holding() const
{
    return active_ && verified_ && state() == kReview;
}

void SnapshotDriver::endHeld()
{
    window_->onSnapshot();
    poll();
}

void SnapshotDriver::start()
{
    // The baselines come before onSnapshot(), so that a save, message or fault during the call
    // counts for this still.
    savesAtStart_ = capture().m_nSaves;
    messagesAtStart_ = messageCount_;
    faultsAtStart_ = faults();
    active_ = true;
    verified_ = false;
    ++started;
    window_->onSnapshot();
    // If the capture state is still 0 after the call, this ends the still at once, as Lost unless
    // a message came.
    poll();
}

void SnapshotDriver::poll()
{
    const int now = state();
    if (now != lastState_) {
        lastState_ = now;
        stateSince_ = Clock::now();
        stuckNoted_ = false;
    } else if (now != 0 && Clock::now() - stateSince_ > kStuck && !stuckNoted_) {
        stuckNoted_ = true;
        problems.push_back("snapshot " + std::to_string(started.load()) + " stayed in capture state " +
                           std::to_string(now) + " for over 5 s");
    }
    // Review alone does not prove a save, so the save count must have grown too. The flag keeps
    // later polls from checking again, when verify() has already removed the files.
    if (active_ && !verified_ && now == kReview && capture().m_nSaves > savesAtStart_) {
        verified_ = true;
        verify();
    }
    if (active_ && now == 0)
        finish();
}

void SnapshotDriver::finish()
{
    active_ = false;
    const FaultMark end = faults();
    const std::string span = " (board " + describe(faultsAtStart_) + " at its start, " + describe(end) + " at its end)";
    // verified_ means that a save was seen, not that its files were whole; verify() reports those
    // separately.
    switch (still_end(verified_, messageCount_ > messagesAtStart_, faultsAtStart_, end)) {
    case StillEnd::Saved:
        ++saved;
        break;
    case StillEnd::Excused:
        ++failed;
        failures.push_back("snapshot " + std::to_string(started.load()) + span);
        break;
    case StillEnd::Failed:
        problems.push_back("snapshot " + std::to_string(started.load()) + " failed with no fault put on the board" +
                           span);
        break;
    case StillEnd::Lost:
        problems.push_back("snapshot " + std::to_string(started.load()) + " ended with neither a save nor a message");
        break;
    }
}

// Every file the save listed, then removed so that a long run does not
// fill the disk.
void SnapshotDriver::verify()
{
    std::istringstream names(capture().m_strSavedFiles.c_str());
    int kinds = 0;
    for (std::string name; std::getline(names, name);) {
        if (name.empty())
            continue;
        ++files;
        if (name.find(" not written") != std::string::npos) {
            problems.push_back("snapshot " + std::to_string(started.load()) + ": " + name);
            continue;
        }
        // One bit a kind: a raw and a bitmap alone give 1 + 2 = 3, short of the 7 wanted below. A
        // broken file sets no bit, so it leads to both reports.
        if (fileIsWhole(name))
            kinds |= ends_with(name, ".raw") ? 1 : ends_with(name, ".bmp") ? 2 : ends_with(name, "_info.txt") ? 4 : 0;
        else
            problems.push_back("snapshot " + std::to_string(started.load()) + ": " + name + " is not whole");
        QFile::remove(QString::fromStdString(folder_ + "/" + name));
    }
    if (kinds != 7)
        problems.push_back("snapshot " + std::to_string(started.load()) +
                           " saved less than its raw, bitmap and text files");
}

// The raw frame holds two bytes a pixel, the bitmap opens at the sensor's
// size, the description has text.
bool SnapshotDriver::fileIsWhole(const std::string &name)
{
    const QString path = QString::fromStdString(folder_ + "/" + name);
    const QFileInfo info(path);
    if (!info.isFile() || info.size() == 0)
        return false;
    // At 1920 by 1080 this asks for 4147200 bytes; 2LL makes the product 64 bits wide.
    if (ends_with(name, ".raw"))
        return info.size() == 2LL * width_ * height_;
    if (ends_with(name, ".bmp")) {
        const QImage image(path);
        return !image.isNull() && image.width() == width_ && image.height() == height_;
    }
    return true;
}
