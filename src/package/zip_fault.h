// Why a ZIP archive, or an entry of it, cannot be read: one reason each,
// apart from the reader, so that a fault can be carried and told without
// zlib.
#pragma once

namespace tubewrap {

enum class ZipFault {
    none,
    not_a_zip,          // no end record, and the bytes do not begin as an archive
    cut_short,          // the bytes begin as an archive but end before its end record
    damaged_directory,  // the end records, the central directory or a local header do not
                        // hold together: a wrong offset or signature, a count or size that
                        // disagrees, an entry's data outside the entries' part
    split_archive,      // the archive spans several files (disks)
    no_such_entry,      // no entry has the name asked for
    unsupported_method, // an entry neither stored nor deflated
    encrypted,          // an encrypted entry
    crc_mismatch,       // the entry's bytes do not have the CRC-32 the directory says
    damaged_deflate,    // the deflate data is not valid, or does not end within its size
    size_mismatch,      // the data ends before or after the sizes the directory says
    read_failed,        // the system failed a read (or could not give zlib memory): see error
};

} // namespace tubewrap
