#pragma once

#include <string>
#include <string_view>

// Names on drives that cannot hold every name (FAT, exFAT): each character such a drive
// refuses is stored as its full-width lookalike, so that a backup keeps every file under a
// name that reads as the original one, and a restore gives the original back.
//
//   : " * ? < > | \          as  ： ＂ ＊ ？ ＜ ＞ ｜ ＼  (U+FF1A U+FF02 U+FF0A U+FF1F
//                                                        U+FF1C U+FF1E U+FF5C U+FF3C)
//   control characters 1 to 31  as  their pictures U+2401 to U+241F
//   a last '.' or ' '           as  ． (U+FF0E) or ␠ (U+2420)
//
// A lookalike that is already in a name is stored with the quote ‛ (U+201B) before it, and so
// is a quote that stands before one of these: then no stored name can be read two ways,
// DecodeName(EncodeName(x)) is x for every name, and two names are never stored alike. Bytes
// that are not UTF-8 stay as they are. A name without any of these characters is stored
// unchanged, which is every name of most trees.
std::string EncodeName(std::string_view name);

// The name EncodeName stored as name. Defined for every text: a name that no encoding made
// (written on the drive by someone else) comes back with its lookalikes as the plain
// characters, and its quotes as they stand wherever they quote nothing.
std::string DecodeName(std::string_view name);

// How the names of a condition's source are spelt at its destination.
enum class NameMap : unsigned char {
    Same,   // as they are
    Encode, // the destination refuses some names (FAT, exFAT) and the source holds them all
    Decode, // the source is such a drive and the destination is not: a restore
};

// The map for a source and a destination of these kinds: names go encoded onto a FAT or
// exFAT drive from anywhere else, and decoded from one to anywhere else; from one such drive
// to another they are copied as they are.
NameMap NameMapFor(bool bSourceFatNames, bool bDestFatNames);

// The destination's name for the source's name, and the source's for the destination's.
std::string MapName(NameMap map, std::string_view sourceName);
std::string UnmapName(NameMap map, std::string_view destName);
