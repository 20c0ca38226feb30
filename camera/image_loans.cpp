/*
 * Tracks the display's work buffers in three lists under one lock: offered while the image
 * callback runs, out while an image shares the buffer, and spares waiting for reuse. A buffer goes
 * from Spare to Offer, then either through Claim and a later Return, or through Withdraw. The
 * lists live in a state that each loan's token also holds, so Return can run on another thread and
 * after the display is gone.
 */
#include "image_loans.h"

#include "imageproc/mipalloc.h"

#include <algorithm>
#include <mutex>
#include <vector>

struct CImageLoans::Shared {
    mutable std::mutex lock;
    // One offer per pipeline run whose callback is still running: a script's
    // run may deliver while the display thread's callback waits.
    std::vector<unsigned char *> offered;
    std::vector<unsigned char *> out;
    std::vector<unsigned char *> spares;
    bool closed = false;

    // Takes buffer out of list; false when it was not there. Lock held.
    static bool Take(std::vector<unsigned char *> &list, const unsigned char *buffer)
    {
        auto at = std::find(list.begin(), list.end(), buffer);
        if (!buffer || at == list.end())
            return false;
        list.erase(at);
        return true;
    }

    void Spare(unsigned char *buffer) // lock held
    {
        if (closed)
            mm_free(buffer);
        else
            spares.push_back(buffer);
    }
};

namespace {

struct Loan {
    std::shared_ptr<CImageLoans::Shared> shared;
    unsigned char *buffer;
};

} // namespace

CImageLoans::CImageLoans() : m_pShared(std::make_shared<Shared>()) {}

CImageLoans::~CImageLoans()
{
    std::lock_guard<std::mutex> guard(m_pShared->lock);
    // Set under the lock that Return takes: a buffer coming back either reaches spares before this
    // and is freed below, or finds closed set and is freed by Shared::Spare.
    m_pShared->closed = true;
    for (unsigned char *buffer : m_pShared->spares)
        mm_free(buffer);
    m_pShared->spares.clear();
}

unsigned char *CImageLoans::Spare(unsigned bytes)
{
    // Collected here and freed once the lock is released, so that no other thread waits on
    // mm_free. With spares of 100 and 50 bytes, in that order, and 80 wanted, the 50 lands here
    // and the 100 is handed out.
    std::vector<unsigned char *> small;
    unsigned char *found = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_pShared->lock);
        std::vector<unsigned char *> &spares = m_pShared->spares;
        // A spare too small for this frame size will not fit a later one either.
        while (!spares.empty() && !found) {
            unsigned char *buffer = spares.back();
            spares.pop_back();
            if (mm_allocSize(buffer) >= bytes)
                found = buffer;
            else
                small.push_back(buffer);
        }
    }
    for (unsigned char *buffer : small)
        mm_free(buffer);
    return found ? found : static_cast<unsigned char *>(mm_alloc(bytes));
}

void CImageLoans::Offer(unsigned char *buffer)
{
    std::lock_guard<std::mutex> guard(m_pShared->lock);
    m_pShared->offered.push_back(buffer);
}

void *CImageLoans::Claim(const unsigned char *buffer)
{
    std::lock_guard<std::mutex> guard(m_pShared->lock);
    if (!Shared::Take(m_pShared->offered, buffer))
        return nullptr;
    m_pShared->out.push_back(const_cast<unsigned char *>(buffer));
    return new Loan{m_pShared, const_cast<unsigned char *>(buffer)};
}

void CImageLoans::Withdraw(unsigned char *buffer)
{
    std::lock_guard<std::mutex> guard(m_pShared->lock);
    // A claimed buffer has already left offered, so Take fails and the buffer stays with its loan.
    if (Shared::Take(m_pShared->offered, buffer))
        m_pShared->Spare(buffer);
}

bool CImageLoans::OnLoan(const unsigned char *buffer) const
{
    std::lock_guard<std::mutex> guard(m_pShared->lock);
    const std::vector<unsigned char *> &out = m_pShared->out;
    return buffer && std::find(out.begin(), out.end(), buffer) != out.end();
}

void CImageLoans::Return(void *token)
{
    // Declared before the guard, so destroyed after it: the loan may hold the last reference to
    // the shared state, whose mutex must be unlocked before it goes.
    std::unique_ptr<Loan> loan(static_cast<Loan *>(token));
    if (!loan)
        return;
    Shared &shared = *loan->shared;
    std::lock_guard<std::mutex> guard(shared.lock);
    Shared::Take(shared.out, loan->buffer);
    shared.Spare(loan->buffer);
}

void CImageLoans::DropSpares()
{
    std::vector<unsigned char *> spares;
    {
        std::lock_guard<std::mutex> guard(m_pShared->lock);
        spares.swap(m_pShared->spares);
    }
    for (unsigned char *buffer : spares)
        mm_free(buffer);
}
