#!/usr/bin/env python3
"""Writes a sample release for one device model into a release folder of the local update server.

The release holds the model information file <main>/<sub>/modelinfo/<model>_INFO.txt, the package
files it lists under <main>/<sub>/<model>/ (true sizes and MD5 digests), and a "grant" line for the
model in versions.conf so that the version query names this release. The PC software's query
(tkind TOVALOJP) is granted --setup-version, whose setup list JP/<version>/VelorSetup.txt names no
file unless it is there already.
"""
import argparse
import hashlib
import os
import random

BLOCK = 1 << 20


def write_package(path, size, seed):
    """Writes size pseudo-random bytes (the same for the same seed) and returns their MD5."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    digest = hashlib.md5()
    generator = random.Random(seed)
    with open(path, "wb") as out:
        left = size
        while left > 0:
            block = generator.randbytes(min(BLOCK, left))
            digest.update(block)
            out.write(block)
            left -= len(block)
    return digest.hexdigest()


def set_version_line(root, model, main, sub):
    config = os.path.join(root, "versions.conf")
    lines = []
    if os.path.exists(config):
        with open(config, encoding="utf-8") as f:
            lines = [line.rstrip("\n") for line in f if line.split()[:1] != [model]]
    lines.append(f"{model} grant {main} {sub}")
    with open(config, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", required=True, help="release folder the server serves")
    parser.add_argument("--domain", required=True, help="base URL of the package files, no trailing /")
    parser.add_argument("--model", default="KX505T")
    parser.add_argument("--main", default="2024A", help="main_ver: first release directory")
    parser.add_argument("--sub", default="01", help="sub_ver: second release directory")
    parser.add_argument("--firmware", default="123", help="FIRMWAREVERSION, three characters")
    parser.add_argument("--dbversion", default="20240501", help="DBVERSION, eight characters")
    parser.add_argument("--software-size", type=int, default=300 * 1024, help="bytes of the device software")
    parser.add_argument("--database-size", type=int, default=1024 * 1024,
                        help="bytes of each kind-1 database file; kinds 2 and 3 get a quarter")
    parser.add_argument("--master-size", type=int,
                        help="bytes of the master database GCMASTER.DAT (default: --database-size)")
    parser.add_argument("--setup-version", default="2024R", help="main_ver of the PC software (TOVALOJP)")
    args = parser.parse_args()

    quarter = max(1, args.database_size // 4)
    # kind, group, file name, directory, size
    packages = [
        (0, 1, f"{args.model}.BIN", "SYSTEM/", args.software_size),
        (1, 0, "GCMASTER.DAT", "GOLF/", args.database_size if args.master_size is None else args.master_size),
        (1, 1, "GC_JP_01.DAT", "GOLF/", args.database_size),
        (2, 1, "GC_JP_01.IDX", "GOLF/", quarter),
        (3, 1, "GC_JP_01.MAP", "GOLF/", quarter),
    ]
    release = os.path.join(args.root, args.main, args.sub)
    lines = [
        "TOVALO_MODEL_INFORMATION_START",
        f"FIRMWAREVERSION={args.firmware}",
        f"DBVERSION={args.dbversion}",
        f"PKG_COUNT={len(packages)}",
    ]
    for kind, group, name, directory, size in packages:
        path = os.path.join(release, args.model, directory, name)
        md5 = write_package(path, size, f"{args.model}/{directory}{name}/{size}")
        lines.append(f"{kind},{group},{name},{md5},{directory},{size}")
    lines.append("TOVALO_MODEL_INFORMATION_END")
    lines.append(f"DOMAIN={args.domain.rstrip('/')}")

    info = os.path.join(release, "modelinfo", f"{args.model}_INFO.txt")
    os.makedirs(os.path.dirname(info), exist_ok=True)
    with open(info, "w", encoding="ascii", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
    set_version_line(args.root, args.model, args.main, args.sub)
    setup_list = os.path.join(args.root, "JP", args.setup_version, "VelorSetup.txt")
    if not os.path.exists(setup_list):
        os.makedirs(os.path.dirname(setup_list), exist_ok=True)
        with open(setup_list, "w", encoding="utf-8", newline="") as f:
            f.write("0\nTovalo Quickport, no program files\n")
    set_version_line(args.root, "TOVALOJP", args.setup_version, "01")
    print(f"release {args.main}/{args.sub} for {args.model} written to {args.root}")


if __name__ == "__main__":
    main()
