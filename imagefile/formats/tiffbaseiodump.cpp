// Dumps of parsed TIFF directories to standard output.
#include "imagefile/formats/tiffbaseio.h"

#include <iostream>

// Prints the directories already parsed into stkIFD to standard output as readable text. Control
// runs from files to their IFDs to the entries of each, and every entry goes to printTag, which
// picks a wording by tag. Nothing is read from a device here, so stkIFD must have been filled
// beforehand; while it is empty, nothing is printed. The verbosity decides how deep the walk goes:
// nothing at 0 or below, one summary line per file at 1, the entries too from 2 on.
void TiffBaseIO::printIFDs(int verbosity)
{
    if (verbosity <= 0)
        return;
    const QStringList names = fileNames();
    // Numbers the entries across all files and IFDs and is not reset: two files of two IFDs with
    // 10 entries each run from 0 to 39, while the IFD number j starts again at 0 for each file.
    int running = 0;
    for (int i = 0; i < stkIFD.size(); ++i) {
        // stkIFD may hold more lists than there are file names; the bounds test then prints an
        // empty name instead of indexing past the end of names.
        std::cout << "file " << i << ": " << (i < names.size() ? names[i].toStdString() : std::string())
                  << " ifd size " << stkIFD[i].size() << std::endl;
        if (verbosity < 2)
            continue;
        for (int j = 0; j < stkIFD[i].size(); ++j) {
            std::cout << "Printing contents of IFD " << j << std::endl;
            for (const TiffEntry& entry : stkIFD[i][j]) {
                std::cout << running++ << ": ";
                printTag(entry);
            }
        }
    }
}

// Writes the text for one entry, after the running number that printIFDs has put on the line.
// Known tags break out of the switch to the shared line end at the bottom.
void TiffBaseIO::printTag(const TiffEntry& entry)
{
    if (entry.fieldType > 12)
        return;
    // The raw value field: the value itself when a single one fits, otherwise a file offset. Hence
    // the "count at v" form for fields with one value per sample or strip: three 16-bit
    // BitsPerSample values need 6 bytes, so v says where they lie.
    const quint32 v = entry.valueOffset;
    std::ostream& out = std::cout;
    switch (entry.tag) {
    case tiff::NewSubfileType:
        out << "254 NewSubfileType ";
        // The bits are tested from the lowest up and the first one set wins: 3 prints the
        // reduced-resolution text, 6 the single-page text, and 8 falls through to unknown.
        if (v == 0)
            out << "Zeiss image layer";
        else if (v & 1)
            out << "reduced-resolution version of image in file ";
        else if (v & 2)
            out << "single page of multipage image";
        else if (v & 4)
            out << "transparency mask for another image in file";
        else
            out << "Unknown type " << v;
        break;
    case tiff::ImageWidth: out << "256 ImageWidth " << v; break;
    case tiff::ImageLength: out << "257 ImageLength " << v; break;
    case tiff::BitsPerSample: out << "258 BitsPerSample " << entry.count << " at " << v; break;
    case tiff::Compression:
        out << "259 Compression ";
        switch (v) {
        case 1: out << "No compression"; break;
        case 2: out << "CCITT Group 3"; break;
        case 5: out << "Zeiss LWZ compression"; break;
        case 32773: out << "PackBits"; break;
        default: out << "unknown " << v; break;
        }
        break;
    case tiff::PhotometricInterpretation:
        out << "262 PhotometricInterpretation ";
        switch (v) {
        case 0: out << "WhiteIsZero"; break;
        case 1: out << "BlackIsZero"; break;
        case 2: out << "Zeiss TIF_RGB24 multichannel"; break;
        case 3: out << "Zeiss TIF_PALETTE one channel w/ colormap"; break;
        default: out << "I'm confused " << v; break;
        }
        break;
    case tiff::DocumentName: out << "269 Document Name "; break;
    case tiff::ImageDescription: out << "270 Image Description " << entry.text().toStdString(); break;
    case tiff::StripOffsets: out << "273 StripOffsets " << entry.count << " at " << v; break;
    case tiff::Orientation: {
        static const char* const texts[8] = {
            "0th row top, 0th column left-side",     "0th row top, 0th column right-side",
            "0th row bottom, 0th column right-side", "0th row bottom, 0th column left-side",
            "0th row left-side, 0th column top",     "0th row right-side, 0th column top",
            "0th row right-side, 0th column bottom", "0th row left, 0th column bottom"};
        // Orientations count from 1 but the table from 0, so 1 picks texts[0] and 8 picks
        // texts[7]. The range test must come first: v is unsigned, and 0 - 1 would wrap to a huge
        // index.
        out << "274 Orientation " << (v >= 1 && v <= 8 ? texts[v - 1] : "unknown orientation");
        break;
    }
    case tiff::SamplesPerPixel: out << "277 SamplesPerPixel " << v; break;
    case tiff::RowsPerStrip: out << "278 RowsPerStrip " << v; break;
    case tiff::StripByteCounts: out << "279 StripByteCount " << entry.count << " at " << v; break;
    case tiff::MinSampleValue: out << "280 MixSampleValue " << v; break;
    case tiff::MaxSampleValue: out << "281 MaxSampleValue " << v; break;
    // Only the label is printed: a RATIONAL takes 8 bytes, so v would be the offset of the
    // numerator and denominator, not a resolution.
    case tiff::XResolution: out << "282 XResolution "; break;
    case tiff::YResolution: out << "283 YResolution "; break;
    case tiff::PlanarConfiguration:
        out << "284 PlanarConfiguration ";
        if (v == 1)
            out << "Chunky format";
        else if (v == 2)
            out << "Planar format (for zeiss, channels are saved separately";
        else
            out << "I'm confused " << v;
        break;
    case tiff::ResolutionUnit:
        out << "296 ResolutionUnit ";
        if (v == 1)
            out << "No absolute unit of measure";
        else if (v == 2)
            out << "inch";
        else if (v == 3)
            out << "Centimeter";
        else
            out << "Unknown resolution unit " << v;
        break;
    case tiff::Software: out << "305 Software " << entry.text().toStdString(); break;
    case tiff::DateTime: out << "306 DateTime " << entry.text().toStdString(); break;
    case tiff::Predictor:
        out << "317 DifferencingPredictor ";
        out << (v == 1 ? "No prediction scheme used before encoding" : v == 2 ? "Horizontal differencing" : "Unknown predictor");
        break;
    case tiff::ColorMap: out << "320 ColorMap located at " << v; break;
    case tiff::SampleFormat:
        out << "339 SampleFormat ";
        switch (v) {
        case 1: out << "Unsigned integer data"; break;
        case 2: out << "Two's completement singed integer data"; break;
        case 3: out << "IEEE floating point data (IEEE)"; break;
        case 4: out << "Undefined data format"; break;
        default: out << "Unknown data format"; break;
        }
        break;
    case andor::TagMMHeader: out << "34361 Andor MMHEADER " << entry.fieldType << " " << entry.count << " " << v; break;
    case andor::TagMMStamp: out << "34362 Andor MMSTAMP " << entry.fieldType << " " << entry.count << " " << v; break;
    case andor::TagMMExtra: out << "34363 Andor MMEXTRA " << entry.count << " " << v; break;
    case andor::TagFuture1: out << "34364 Andor Future Tag " << entry.count << " " << v; break;
    case andor::TagFuture2: out << "34365 Andor Future Tag " << entry.count << " " << v; break;
    case tiff::CZLSMInfo: out << "34412 TIF_CZ_LSMINFO " << entry.count << " " << v; break;
    // Tags without a wording here still show their raw fields. Returning skips the line end below,
    // because printEntryFields puts the fields on a line of its own making.
    default:
        out << "Unknown Tiff tag\t";
        printEntryFields(entry.tag, entry.fieldType, entry.count, entry.valueOffset);
        return;
    }
    out << std::endl;
}
