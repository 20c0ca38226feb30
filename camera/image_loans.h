// The display's finished images go out on loan, so that the window can show
// a frame without copying it: the work buffer that holds the image leaves
// the display, a spare takes its place, and the next frame can never write
// over the one on screen. A loan ends when the last image that shares the
// buffer is gone, on whichever thread that happens; the buffer then becomes
// a spare again.
#pragma once

#include <memory>

class CImageLoans {
  public:
    CImageLoans();
    // Loans still out outlive the display: their buffers are freed as they
    // come back.
    ~CImageLoans();
    CImageLoans(const CImageLoans &) = delete;
    CImageLoans &operator=(const CImageLoans &) = delete;

    // A buffer of at least `bytes` for the display to work in: one that came
    // back, or a new one; null when memory runs out.
    unsigned char *Spare(unsigned bytes);
    // The display's image in `buffer`, offered to the image callback while it
    // runs.
    void Offer(unsigned char *buffer);
    // The callback takes the offer: the loan's token for `Return`, or null
    // when `buffer` is not on offer (the callback must then copy the image
    // before it returns).
    void *Claim(const unsigned char *buffer);
    // After the callback: an offer nobody claimed is a spare again.
    void Withdraw(unsigned char *buffer);
    bool OnLoan(const unsigned char *buffer) const;
    // Ends the loan of a token from `Claim`; fits a `QImage` cleanup function.
    static void Return(void *token);
    // Frees the spares (the display's stream has ended).
    void DropSpares();

    struct Shared; // the loans' state, kept alive by every loan still out

  private:
    std::shared_ptr<Shared> m_pShared;
};
