#!/usr/bin/python3
# Writes a .tar.gz with exactly the entries described, for archives no tar program would make.
# Arguments: output path, JSON list of {name, type ("file", "dir", "symlink", "hardlink", "fifo",
# "chardev"), content, target, mode}.
import io
import json
import sys
import tarfile

out, spec = sys.argv[1], json.loads(sys.argv[2])
kinds = {'file': tarfile.REGTYPE, 'dir': tarfile.DIRTYPE, 'symlink': tarfile.SYMTYPE,
         'hardlink': tarfile.LNKTYPE, 'fifo': tarfile.FIFOTYPE, 'chardev': tarfile.CHRTYPE}
with tarfile.open(out, 'w:gz', format=tarfile.GNU_FORMAT) as tar:
    for e in spec:
        info = tarfile.TarInfo(e['name'])
        info.type = kinds[e.get('type', 'file')]
        info.mode = int(e.get('mode', '644'), 8)
        info.linkname = e.get('target', '')
        data = e.get('content', '').encode()
        info.size = len(data) if info.type == tarfile.REGTYPE else 0
        tar.addfile(info, io.BytesIO(data) if info.size else None)
