#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>

class QFont;
class QMimeData;

// The strings of a language file as text: UTF-8 when every one of them is
// valid UTF-8, GB18030 (which contains GB2312) otherwise. The file decides
// as a whole because a short GB2312 text may happen to be valid UTF-8 too.
QStringList LanguageTexts(const char* const* ppStrings, int nStrings);

// The font of the program, whose base units size both dialogs: 9 points of
// one family that draws Latin and Simplified Chinese text alike.
QFont DialogFont();

// Dialog units of a template in pixels for a dialog font: the base units are
// the font's average character width and its height.
class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);
    CDialogUnits(int nBaseX, int nBaseY) : m_nBaseX(nBaseX), m_nBaseY(nBaseY) {}
    QRect Rect(int x, int y, int w, int h) const;
    QSize Size(int w, int h) const { return Rect(0, 0, w, h).size(); }

private:
    int m_nBaseX;
    int m_nBaseY;
};

// "label:hh:mm:ss" of whole seconds; the hours take as many digits as they need.
QString FormatClock(const QString& strLabel, uint32_t nSeconds);

// "label date time" of a wall-clock time in microseconds since 1970, in the
// local time zone, to the second: "label 2026-12-24 08:38:15".
QString FormatWallClock(const QString& strLabel, int64_t llMicros);

// "label:rate".
QString FormatRate(const QString& strLabel, int nRate);

// A filter of "description|pattern|...||" pairs in the form of Qt's file
// dialog, "description (patterns);;...". "*.*" stands for every file.
QString FileDialogFilter(const QString& strPairs);

// Slider range and scale: the thumb at 0 .. 1000 is 0.0 .. 100.0 percent.
constexpr int kSliderMax = 1000;

// The thumb position for a played time of a total: 0 when the total is 0.
int ThumbPosition(uint32_t nPlayed, uint32_t nTotal);

// The share of the file a thumb position stands for, in percent.
float SliderPercent(int nPosition);

// The share of the file, in percent, at nSeconds from the played time (back
// when negative), kept within the file; 0 when the total is 0.
float SeekPercent(uint32_t nPlayed, int nSeconds, uint32_t nTotal);

// The first local file that a drag carries; empty when none.
QString DraggedFile(const QMimeData* pData);
