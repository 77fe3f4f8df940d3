"""Makes a damaged or hostile copy of a good library bundle for the reader's
tests: python3 bundle_variant.py GOOD OUT VARIANT."""
import json, os, shutil, sqlite3, struct, sys, tempfile, zipfile, zlib

good, out, variant = sys.argv[1:4]
work = tempfile.mkdtemp()
try:
    with zipfile.ZipFile(good) as z:
        names = [i.filename for i in z.infolist()]
        data = {n: z.read(n) for n in names}
    manifest = json.loads(data['manifest.json'])

    def entry_sql(entry, sql):
        path = os.path.join(work, entry)
        open(path, 'wb').write(data[entry])
        con = sqlite3.connect(path)
        con.executescript(sql)
        con.commit()
        con.close()
        data[entry] = open(path, 'rb').read()

    def meta_sql(sql):
        entry_sql('meta.db', sql)

    entries = None  # list of (name, bytes) when the variant changes the entry list
    if variant == 'no_manifest':
        entries = [(n, data[n]) for n in names if n != 'manifest.json']
    elif variant in ('extra_entry', 'upper_case', 'parent_dir', 'folder_prefix'):
        extra = {'extra_entry': 'notes.txt', 'upper_case': 'META.DB', 'parent_dir': '../meta.db',
                 'folder_prefix': 'data/meta.db'}[variant]
        entries = [(n, data[n]) for n in names] + [(extra, data['meta.db'])]
    elif variant == 'duplicate':
        entries = [(n, data[n]) for n in names] + [('meta.db', data['meta.db'])]
    elif variant == 'tags_snapshot':
        entries = [(n, data[n]) for n in names] + [('tags-snapshot.json', b'{}')]
    elif variant == 'trigger':
        meta_sql("CREATE TRIGGER evil AFTER INSERT ON files BEGIN DELETE FROM files; END;")
    elif variant == 'view':
        meta_sql("CREATE VIEW v AS SELECT * FROM files;")
    elif variant == 'generated':
        meta_sql("ALTER TABLE files ADD COLUMN g AS (1) VIRTUAL;")
    elif variant == 'extra_table':
        meta_sql("CREATE TABLE stash (x);")
    elif variant == 'dotdot_row':
        meta_sql("UPDATE files SET relative_path = '../x.wav' WHERE id = (SELECT MIN(id) FROM files);")
    elif variant == 'absolute_row':
        meta_sql("UPDATE files SET relative_path = '/etc/hostname' WHERE id = (SELECT MIN(id) FROM files);")
    elif variant == 'count_mismatch':
        manifest['file_count'] += 1
    elif variant == 'fingerprint_mismatch':
        manifest['content_fingerprint'] = '0' * 32
    elif variant == 'version_zero':
        meta_sql("DELETE FROM schema_migrations;")
    elif variant == 'version_nine':
        meta_sql("INSERT INTO schema_migrations (version, applied_at) VALUES (9, 0);")
    elif variant == 'no_file_metadata':
        meta_sql("DROP TABLE file_metadata;")
    elif variant == 'missing_column':
        meta_sql("ALTER TABLE files DROP COLUMN chunk_hash;")
    elif variant == 'version_three':
        meta_sql("DELETE FROM schema_migrations WHERE version > 3;")
    elif variant == 'old_version_three':
        # What a build three schema steps old wrote: the same rows, its schema.
        meta_sql("DROP TABLE dir_frns; DROP TABLE usn_state; DROP TABLE fsevents_state; DROP TABLE scan_meta;"
                 "ALTER TABLE files DROP COLUMN chunk_hash; DELETE FROM schema_migrations WHERE version > 3;")
    elif variant == 'waveform_no_table':
        entry_sql('waveform.db', "DROP TABLE waveforms;")
    elif variant == 'waveform_orphans':
        entry_sql('waveform.db', "INSERT INTO waveforms (file_id, peaks, generated_at) VALUES (998, x'00', 0);"
                                 "INSERT INTO waveforms (file_id, peaks, generated_at) VALUES (999, x'00', 0);")
    elif variant == 'features_orphan':
        entry_sql('audio_features.db', "UPDATE audio_features SET file_id = 999;")
    elif variant == 'features_unpromised':
        manifest['audio_features_included'] = False
    elif variant == 'waveform_missing':
        entries = [(n, data[n]) for n in names if n != 'waveform.db']
    elif variant in ('symlink_meta', 'symlink_manifest'):
        # An archiver's symbolic link: the entry's data is the link's text.
        linked = 'meta.db' if variant == 'symlink_meta' else 'manifest.json'
        link = zipfile.ZipInfo(linked)
        link.create_system = 3
        link.external_attr = 0o120777 << 16
        entries = [(n if n != linked else link, data[n] if n != linked else b'/tmp/' + linked.encode()) for n in names]
    elif variant == 'garbage_meta':
        data['meta.db'] = b'SQLite format 2\0' + b'\x5a' * 8192
    elif variant == 'page_count_lies':
        raw = bytearray(data['meta.db'])
        raw[28:32] = struct.pack('>I', 0x7fffffff)  # the header's page count
        raw[16:18] = struct.pack('>H', 512)         # and its page size
        data['meta.db'] = bytes(raw)
    elif variant == 'schema_flipped':
        raw = bytearray(data['waveform.db'])
        at = raw.find(b'CREATE TABLE waveforms')
        raw[at + 3] = ord('Z')
        data['waveform.db'] = bytes(raw)
    elif variant == 'rowid_out_of_order':
        # The first two cells of the files table's leaf swapped: the b-tree's
        # rowids run out of order, which only the integrity check sees.
        path = os.path.join(work, 'meta.db')
        open(path, 'wb').write(data['meta.db'])
        con = sqlite3.connect(path)
        root = con.execute("SELECT rootpage FROM sqlite_master WHERE name = 'files'").fetchone()[0]
        size = con.execute('PRAGMA page_size').fetchone()[0]
        con.close()
        raw = bytearray(open(path, 'rb').read())
        page = (root - 1) * size
        head = page + (100 if root == 1 else 0)
        if raw[head] != 0x0D or struct.unpack('>H', raw[head + 3:head + 5])[0] < 2:
            raise SystemExit('files is not one leaf of two rows or more')
        first, second = head + 8, head + 10
        raw[first:first + 2], raw[second:second + 2] = raw[second:second + 2], raw[first:first + 2]
        data['meta.db'] = bytes(raw)
    elif variant == 'zero_meta':
        # What a zip bomb's catalogue holds: zeros, no database at all.
        data['meta.db'] = b'\0' * (1 << 16)
    elif variant == 'no_size_bytes':
        meta_sql("ALTER TABLE files DROP COLUMN size_bytes;")
    elif variant == 'big_manifest':
        manifest['padding'] = 'x' * (1 << 20)
    elif variant == 'repeated_key':
        text = json.dumps(manifest, indent=2)
        data['manifest.json'] = (text[:-2] + ',\n  "uuid": "again"\n}').encode()
        entries = [(n, data[n]) for n in names]
    elif variant not in ('same', 'crc', 'bomb'):
        raise SystemExit('unknown variant ' + variant)

    if variant in ('crc', 'bomb'):
        shutil.copyfile(good, out)
    else:
        if entries is None:
            data['manifest.json'] = json.dumps(manifest, indent=2).encode()
            entries = [(n, data[n]) for n in names]
        with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
            for name, body in entries:
                info = name if isinstance(name, zipfile.ZipInfo) else zipfile.ZipInfo(name)
                z.writestr(info, body, zipfile.ZIP_DEFLATED)

    if variant == 'crc':
        # Stored meta.db with one byte changed after the CRC was taken.
        with zipfile.ZipFile(out, 'w', zipfile.ZIP_STORED) as z:
            for n in names:
                z.writestr(n, data[n])
        raw = bytearray(open(out, 'rb').read())
        with zipfile.ZipFile(out) as z:
            info = z.getinfo('meta.db')
        off = info.header_offset
        nlen, xlen = struct.unpack('<HH', raw[off + 26: off + 30])
        raw[off + 30 + nlen + xlen + 200] ^= 0xFF
        open(out, 'wb').write(bytes(raw))
    elif variant == 'bomb':
        # An entry that declares 1 KiB and inflates to 1 GiB.
        comp = zlib.compressobj(6, zlib.DEFLATED, -15)
        chunk = b'\0' * (1 << 20)
        body = b''.join(comp.compress(chunk) for _ in range(1024)) + comp.flush()
        crc = 0
        with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
            for n in names:
                if n != 'waveform.db':
                    z.writestr(n, data[n])
        raw = open(out, 'rb').read()
        cd_start = raw.rfind(b'PK\x01\x02', 0)
        # Rebuild by hand: keep the archive, append the bomb as waveform.db.
        with zipfile.ZipFile(out) as z:
            infos = z.infolist()
            first_cd = min(i.header_offset for i in infos)
        end = raw.find(b'PK\x01\x02')
        local_part = raw[:end]
        central_part = raw[end:raw.rfind(b'PK\x05\x06')]
        name = b'waveform.db'
        local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 8, 0, 0x21, crc, len(body), 1024, len(name), 0) + name
        central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 8, 0, 0x21, crc, len(body), 1024,
                              len(name), 0, 0, 0, 0, 0, len(local_part)) + name
        new_local = local_part + local + body
        cd = central_part + central
        eocd = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(infos) + 1, len(infos) + 1, len(cd), len(new_local), 0)
        open(out, 'wb').write(new_local + cd + eocd)
finally:
    shutil.rmtree(work)
