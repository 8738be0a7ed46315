/*
 * Reduces the card's largest texture edge to a count of powers of two from 64 up. That count is
 * the only state: item i stands for 2^(6 + i), and texts and selected items are worked out from
 * it.
 */
#include "ui/main/texturelimitlist.h"
#include "render/gl/textureupload.h"

#include <algorithm>

namespace {
const int kFirstExponent = 6; // 64 texels
}

TextureLimitList::TextureLimitList(int cardMaximum)
{
    if (cardMaximum > 0)
        m_count = std::max(0, roundLog2(unsigned(cardMaximum)) - kFirstExponent + 1);
    // Powers of two that an int can hold.
    m_count = std::min(m_count, 31 - kFirstExponent);
}

QStringList TextureLimitList::texts() const
{
    QStringList list;
    for (int i = 0; i < m_count; ++i)
        list << QString::number(1 << (kFirstExponent + i));
    return list;
}

int TextureLimitList::indexOf(int limit) const
{
    if (m_count == 0)
        return -1;
    // A limit of 256 gives 8 - 6 = item 2; zero and negative limits take item 0.
    const int index = limit > 0 ? roundLog2(unsigned(limit)) - kFirstExponent : 0;
    return std::clamp(index, 0, m_count - 1);
}

int TextureLimitList::indexOf3D(int limit) const
{
    if (limit >= kNoCutting || m_count == 0)
        return m_count;
    return indexOf(limit);
}

int TextureLimitList::limitFromText(const QString& text, int cardMaximum)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : cardMaximum;
}
