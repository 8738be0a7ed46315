/*
 * Joins five answers, each picked by one or two flags, into one newline-terminated string.
 */
#include "ui/main/capabilityreport.h"

QString CapabilityReport::text(const Flags& f)
{
    QString report;
    // Either flag is enough here. The negative answer takes two lines, as does the one for
    // pbuffers, so the report has five lines with all flags set and seven with none.
    report += f.palettedTexture || f.fragmentProgram
                  ? QStringLiteral("Your video card supports real time palette editing.\n")
                  : QStringLiteral("Your video card does not support real time palette editing.\nGelk will not work "
                                   "for you\n");
    report += f.pbuffer ? QStringLiteral("Your video card supports pbuffers allowing arbitrary size images to be "
                                         "saved.\n")
                        : QStringLiteral("Your video card does not support pbuffers, so what you see is what you get "
                                         "when saving.\nDo not overlap the main window while saving!\n");
    report += f.texture3D ? QStringLiteral("Your video card supports 3D texture maps allowing stacks to consume less "
                                           "memory, but render at reduced speed.\n")
                          : QStringLiteral("Your video card does not support 3D texture maps.\n");
    report += f.highBitDepth ? QStringLiteral("12 and 16bit images are supported on this video card.\n")
                             : QStringLiteral("12 and 16bit images are not supported on this video card.  We "
                                              "recommend a GeForceFX or Radeon 9700+.\n");
    // Needs both flags: with palettedTexture and texture3D but no fragmentProgram, the first
    // answer says palette editing is supported while this one says depth correction is not
    // available.
    report += f.fragmentProgram && f.texture3D
                  ? QStringLiteral("Real time depth based intensity correction is available.\n")
                  : QStringLiteral("Features needed for real time depth based intensity correct are not available.\n");
    return report;
}
