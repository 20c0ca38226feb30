// The base of every page of the image-control and sensor-control dialogs:
// the contract a dialog drives its pages by, and the services pages share
// (registers by name through the host slots or the device library, colour
// pipeline states, firmware commands, frame-synchronous writes, register
// monitors, value text and the exposure slider scale). Main thread only.
#pragma once

#include "colorpipe/colorpipe.h"
#include "devicelib/mi_shared.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>


class QLineEdit;
class QSlider;
class TreePropertyDlg;
struct CSensorState;
struct _mi_camera_t;
struct _mi_sensorControl_t;
struct mi_regList_t;
struct tagRECT;
struct typed_value_t;

class ControlPage : public QWidget {
    Q_OBJECT
  public:
    enum EFormat { Hex = 0, Decimal = 1 };
    enum TPlayState { PlayPause = 0, PlayStop = 2 };

    ControlPage(TreePropertyDlg *dialog, CSensorState *state);

    virtual bool IsSupported() { return false; }
    virtual void OnPageAdded() {}
    virtual void OnSetActive() {}
    virtual void OnLeaveActive() {}
    virtual void OnAutoUpdate(int, int) {}
    virtual void OnAutoUpdateStr(int, const char *) {}
    virtual void OnRegChanged(int, unsigned) {}
    virtual bool IsFormatControlSupported() { return false; }
    virtual void SetIntFormat(EFormat) {}
    virtual EFormat GetIntFormat() { return m_nFormat; }

    void ManualDlgCtrl(bool on) { m_nManual += on ? 1 : -1; }
    bool ManualDlgCtrl() const { return m_nManual > 0; }

    // Register access by name; "REG:BF" names bitfield BF of REG.
    void BeginAccessRegs();
    void EndAccessRegs();
    bool Exists(const char *name, const char *bitfield = nullptr);
    unsigned GetRegister(const char *name, bool cached);
    void SetRegister(const char *name, unsigned value);
    unsigned GetBitfield(const char *reg, const char *bitfield, bool cached);
    unsigned GetBitfield(const char *reg, unsigned mask, bool cached);
    unsigned GetBitfieldDefault(const char *reg, const char *bitfield);
    void SetBitfield(const char *reg, unsigned mask, unsigned value);
    void SetBitfield(const char *reg, const char *bitfield, unsigned value);
    void SetRegisterValues(mi_regList_t *list);
    void CommitRegList(mi_regList_t *list);
    void SetRegisterList(mi_regList_t *list);
    unsigned GetRegisterAddr(int type, int space, unsigned address, int bits, bool cached);
    void SetRegisterAddr(int type, int space, unsigned address, int bits, unsigned value);
    void SetRegBurstAddr(int type, int space, unsigned address, int bits, unsigned *values, int count);
    bool RegisterOfInterest(const char *reg);
    bool BitfieldOfInterest(const char *reg, const char *bitfield);
    void Refresh(bool invalidateCache);

    // Colour pipeline and host.
    int GetState(TState state);
    void SetState(TState state, int value);
    const char *GetStateStr(TState state);
    void SetStateStr(TState state, const char *text);
    int GetPlayState(TPlayState state);
    void SetPlayState(TPlayState state, int on);
    void Pause(bool push) { SetPlayState(PlayPause, push ? 1 : 0); }
    void Stop(bool push) { SetPlayState(PlayStop, push ? 1 : 0); }
    void GetSelectionRect(tagRECT *rect);
    void GetRegSaveFormat(int *addressFormat, int *valueFormat);

    // Frame-synchronous writes, firmware commands and monitors.
    int Sync(bool begin);
    int SendCommand(unsigned command);
    int SendCommand(unsigned command, unsigned argument, unsigned char *data, unsigned dataLength,
                    unsigned char *buffer, unsigned *bufferLength);
    bool MonitorAdd(const char *name, int id);
    // A value of the sensor-control record the page shows, told as `id`.
    void MonitorRecord(const mi_shared_t<double> *value, int id);
    void SetParamWord(int offset, unsigned value);
    void SetParamLong(int offset, unsigned value);
    void SetParamByte(int offset, unsigned value);
    unsigned GetParamWord(int offset, bool cached);
    unsigned GetParamLong(int offset, bool cached);
    unsigned GetParamByte(int offset, bool cached);

    // Value text in the given data type (-1: the page's number format).
    QString SetItemValue(unsigned value, unsigned mask, int format = -1);
    int GetItemValue(const QString &text, unsigned mask, int format = -1);
    // Typed text read whole in the given data type (-1: the page's number
    // format) as a number of the field's range lo..hi. False when there is
    // nothing to store: an empty text, or one that is not a number or is out
    // of the range, which the dialog then says, with the range.
    bool ReadItemNumber(const QString &text, double lo, double hi, double *number, int format = -1);
    // The same for a real number (decimal, with a fraction or an exponent),
    // the range said in the unit given. The bounds as the message shows them
    // are taken too, and held at the range.
    bool ReadItemReal(const QString &text, double lo, double hi, double *number, const QString &unit = QString());
    // The same for a value that a field of the mask must hold; a number
    // outside the field's range is said and not stored either.
    bool ReadItemValue(const QString &text, unsigned mask, unsigned *value, int format = -1);
    // Shows the text in the field, unless the user is typing there: a field
    // that only holds the focus shows the value in force too, which Return
    // on it then keeps.
    static void ShowInField(QLineEdit *edit, const QString &text);
    // A number a field shows rounded (a time in tenths, a gain to three
    // places): while the field still shows that text, Return on it stands
    // for the number it was shown from, which reading the text back would
    // round to another step.
    // A number decoded from a register's code may stand for several codes
    // (a ladder shows a code off its steps as the nearest step's gain), and
    // writing it back would move the code to that step. Where the number in
    // force is kept (`inForce`) is kept too: while the field shows its text
    // and that number is still the one shown, the code in force is one the
    // text stands for, and Return has nothing to write.
    void RememberShown(const QLineEdit *edit, const QString &text, double value,
                       const mi_shared_t<double> *inForce = nullptr);
    bool AsShown(const QLineEdit *edit, double *value) const;
    bool InForceAsShown(const QLineEdit *edit) const;
    // Why an entry was not stored, shown by the dialog; empty clears it.
    void ShowEntryStatus(const QString &text);
    // A refusal said which value was in force: once the field shows another
    // (the value moved, or the page read its values again) it is told
    // again with that one. Forgotten once the dialog no longer shows it.
    void RetellRefusal();
    void ForgetRefusal();
    // Says why the entry in the field was not taken, with the value in
    // force the field shows.
    void RefuseEntry(QLineEdit *edit, const QString &why);
    // Calls `enter` once an entry in the field ends: on Return, or as the
    // field loses the focus after the user changed its text, never while
    // typing goes on. `enter` stores what it reads through the readers
    // above and shows the value in force in the field; a refusal then says
    // which value that is. The field keeps its Return: the dialog's default
    // button does not act on it as well.
    void StoreOnEntryEnd(QLineEdit *edit, const std::function<void()> &enter);
    // The same for fields of a page whose slots take the typed text; `show`
    // then shows the values in force.
    template <class Page>
    void StoreOnEntryEnd(std::initializer_list<std::pair<QLineEdit *, void (Page::*)(const QString &)>> fields,
                         const std::function<void()> &show)
    {
        Page *page = static_cast<Page *>(this);
        for (const auto &[edit, slot] : fields)
            StoreOnEntryEnd(edit, [page, edit = edit, slot = slot, show] {
                (page->*slot)(edit->text());
                show();
            });
    }
    // The preset line that writes the value to the register or bitfield, in
    // the host's save formats; also written to the file, with a line end,
    // when one is given. Empty, and nothing written, for an unknown register
    // or bitfield.
    QString IniCommand(FILE *file, _mi_camera_t *camera, const char *reg, const char *bitfield, unsigned value,
                       const char *comment);
    // The same with the register's current (cached) value on the page's camera.
    QString IniCommand(FILE *file, const char *reg, const char *bitfield, const char *comment);
    // Exposure slider scale: 16 steps per decade.
    static int nice_exposure(double seconds);
    static int Expos2Step(double seconds) { return nice_exposure(seconds); }
    double Step2Expos(int step) const;
    int CalibrateShutterSlider(QSlider &slider);
    int CalibrateColorGainSlider(QSlider &slider);
    int CalibrateGlobalGainSlider(QSlider &slider);

  protected:
    TreePropertyDlg *m_pDialog;
    CSensorState *m_pSensorState;
    _mi_camera_t *m_pCamera;
    _mi_sensorControl_t *m_pSensorControl;
    CColorPipe *m_pColorPipe;
    EFormat m_nFormat = Decimal;
    int m_nManual = 0;
    int m_nSync = 0;
    QString m_sEntryStatus;
    QPointer<QLineEdit> m_pRefused; // the field whose entry was refused last
    QString m_sRefusal;             // why, without the value in force

    // The sensor's part id; 0 without a sensor.
    unsigned partId() const;
    // "<reason>: nothing was stored."
    static QString notANumber(const QString &reason);

  private:
    struct shown_t {
        QString text;
        double value = 0;
        const mi_shared_t<double> *inForce = nullptr;
    };
    QHash<const QLineEdit *, shown_t> m_Shown; // by RememberShown
    void refuseRange(const QString &lo, const QString &hi);
    QString refusalInForce() const;
    bool readTyped(const QString &text, unsigned mask, int format, typed_value_t *value);
    unsigned readFallback(const char *name, bool cached);
    bool setBitfieldThroughList(const std::string &reg, unsigned mask, unsigned value);
    int sizeUnits(int type, int bits) const;
    int commandByBits(unsigned command);
    int commandByDoorbell(unsigned command);
    int calibrateGain(QSlider &slider, int lo, int hi);
};

Q_DECLARE_METATYPE(ControlPage *)
