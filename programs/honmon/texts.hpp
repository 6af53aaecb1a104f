/*
 * Holds the help texts as constant arrays: run() prints main_help itself and reaches the others
 * through the command table. Nothing is computed from them or checked against them, so a changed
 * option, default or exit status has to be changed here by hand as well. Adjacent literals are
 * joined with nothing between them, so each line carries its own newline.
 */
#pragma once
// honmon's help texts, in one place.

namespace honmon::tool {

// Printed when --help or -h is the first argument; with no command at all, the user gets only a
// short hint to it on standard error. A command listed here also needs a row in commands(), where
// its name is matched exactly, letter case included.
inline constexpr char main_help[] =
    "usage: honmon COMMAND [OPTION]... OPERAND...\n"
    "Looks inside a set of compressed dictionary files (its index file and the\n"
    "data files beside it), checks it, and takes its entries out.\n"
    "\n"
    "Commands:\n"
    "  list INDEX                    one line per entry of the index, and totals\n"
    "  check INDEX                   whether the set converts whole\n"
    "  extract INDEX ENTRY [OUTPUT]  one entry's decoded bytes\n"
    "  extract -d DIR INDEX ENTRY... the entries named or matched, into DIR\n"
    "  extract --all DIR INDEX       every live entry, each into a file in DIR\n"
    "  sum INDEX                     SHA-256 sums of the converted file and of\n"
    "                                every entry, as sha256sum writes them\n"
    "  sum --check MANIFEST INDEX    the files whose sums differ from MANIFEST's\n"
    "  salvage INDEX OUTPUT          what can be known of a damaged set, with a map\n"
    "\n"
    "  -h, --help     show this text, or after a command that command's\n"
    "  --version      show the version\n"
    "Exit status: 0 done, 1 the set or a file failed, 2 a usage error.\n";

// In the JSON form a byte 0xE9 becomes the character U+00E9. A reader gets the stored bytes back
// by taking each character's number as a byte, whatever encoding the name was in.
inline constexpr char list_help[] =
    "usage: honmon list [--json] INDEX\n"
    "Lists every entry of the index, in index order: its number, whether it is\n"
    "live, its stored name, its decoded size and where it lies in the converted\n"
    "file, and the data file the case search finds for it; then a line of\n"
    "totals: the entries, the live ones, and their sizes added up. Nothing is\n"
    "decoded.\n"
    "\n"
    "  --json       one JSON object per entry, in an array (each byte of a name\n"
    "               or path is one character, U+0000 to U+00FF)\n"
    "  -h, --help   show this text\n";

// Both options are flags without a value. The pointer to sum is there because even --decode
// compares only sizes: a block whose content changed but which still decodes to the same length
// passes.
inline constexpr char check_help[] =
    "usage: honmon check [--decode] [--json] INDEX\n"
    "Opens the set as a conversion would (every data file's header, block table\n"
    "and block sizes) and says in one line that it is whole, or gives the\n"
    "converter's message for its first fault. Nothing is written. A changed\n"
    "byte that still decodes is not seen: compare with 'honmon sum --check'.\n"
    "\n"
    "  --decode     also decode every block and compare its size with the one\n"
    "               learnt at opening\n"
    "  --json       one JSON object on standard output instead, for a fault too\n"
    "  -h, --help   show this text\n";

// DIR is the value of -d or --all, not an operand, so "--all DIR INDEX" leaves INDEX as the only
// operand. Shell patterns belong to the -d form alone. The NNN-NAME form is also what sum prints
// after "entries/", so names from one can be matched with the other.
inline constexpr char extract_help[] =
    "usage: honmon extract INDEX ENTRY [OUTPUT]\n"
    "       honmon extract -d DIR INDEX ENTRY...\n"
    "       honmon extract --all DIR INDEX\n"
    "Writes one entry's decoded bytes, exactly as the converted file holds them,\n"
    "into OUTPUT (\"-\" for standard output; never a terminal, under any name;\n"
    "by default the entry's file name, as --all makes it, in the current\n"
    "directory). ENTRY is an entry number or a stored name (ASCII letter case\n"
    "ignored). Outputs get the converter's checks against the set's inputs,\n"
    "and its lock.\n"
    "\n"
    "  -d, --directory DIR  each ENTRY into DIR as --all names it; an ENTRY may\n"
    "               also be a shell pattern ('ST*', ?, [set]; ASCII letter case\n"
    "               ignored) for every live entry it matches\n"
    "  --all DIR    every live entry into DIR (made when missing), each as\n"
    "               NNN-NAME, with the bytes a file name cannot hold as %XX\n"
    "  -h, --help   show this text\n";

// With --check, the lines come from differences(): "FAILED", "not in the manifest" or "not in the
// set" after the name. A set that matches prints nothing and ends with status 0. The manifest's
// digests may be in either letter case, because read_manifest turns them to lower case before the
// comparison.
inline constexpr char sum_help[] =
    "usage: honmon sum INDEX\n"
    "       honmon sum --check MANIFEST INDEX\n"
    "Prints the SHA-256 sum of the converted file (HONMON) and of every live\n"
    "entry's bytes (entries/NNN-NAME), one line each in the format sha256sum\n"
    "writes: 'sha256sum -c' in the root of a mount of the set checks every\n"
    "file. Nothing is written but standard output.\n"
    "\n"
    "  --check MANIFEST  compare with MANIFEST, in that format: one line for\n"
    "                    each file that differs (FAILED), that the set lacks\n"
    "                    or that MANIFEST lacks; status 1 if there is any\n"
    "  -h, --help        show this text\n";

// A 0x00 in OUTPUT can be a real byte of the set or one that is not known; only the mapfile tells
// them apart. retries_of() limits N to 1000, and without the option run_salvage leaves the default
// that salvage_options holds, which the text here must match. --rescue-map may be given several
// times, once for each data file that has a map, and the maps are passed on in the order given.
inline constexpr char salvage_help[] =
    "usage: honmon salvage [--map MAP] [--retries N] [--rescue-map FILE=MAP]... INDEX OUTPUT\n"
    "Writes into OUTPUT the file the converter would write for the set, with every\n"
    "byte that cannot be read or known written as 0x00 and placed where the set's\n"
    "own evidence puts it, and a GNU ddrescue mapfile of those bytes into MAP.\n"
    "Data files are read around the 2048-byte sectors that fail. OUTPUT and MAP\n"
    "get the converter's checks against the set's inputs, and its lock.\n"
    "\n"
    "  --map MAP              the mapfile to write (default: OUTPUT.map)\n"
    "  --retries N            read a failing sector N more times (default: 2)\n"
    "  --rescue-map FILE=MAP  the data file FILE was copied with ddrescue, whose\n"
    "                         mapfile MAP tells the sectors it did not rescue (by\n"
    "                         default NAME.map beside a data file NAME)\n"
    "  -h, --help             show this text\n"
    "Exit status: 0 every byte is known, 1 some are not (one line on standard\n"
    "error says how many) or the set failed, 2 a usage error.\n";

}  // namespace honmon::tool
