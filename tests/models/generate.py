#!/usr/bin/env python3
"""Writes the test models into OUTDIR (generate.py OUTDIR [PATTERN]).

Every models_*.py module beside this file (or every module matching PATTERN: bench_*.py for the
benchmarks' models) exposes models() -> [(name, onnx.ModelProto, meta)];
each entry becomes NAME.nb (the ONNX bytes), NAME.json (the metadata) and NAME.kavra (the ONNX
bytes with the metadata text appended as a "kavra" metadata_props entry, as kavra_pack writes it).
"""
import importlib
import json
import pathlib
import sys

import onnx

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "scripts"))
from kavra_pack import kavra_entry  # noqa: E402


def _write(path, data):
    # Unchanged files keep their time stamps.
    if path.exists() and path.read_bytes() == data:
        return
    path.write_bytes(data)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: generate.py OUTDIR [PATTERN]")
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    here = pathlib.Path(__file__).resolve().parent
    sys.path.insert(0, str(here))
    seen = {}
    pattern = sys.argv[2] if len(sys.argv) == 3 else "models_*.py"
    for module_path in sorted(here.glob(pattern)):
        module = importlib.import_module(module_path.stem)
        for name, model, meta in module.models():
            if name in seen:
                sys.exit(f"generate.py: model {name} from {module_path.name} is also in {seen[name]}")
            seen[name] = module_path.name
            onnx.checker.check_model(model)
            onnx_bytes = model.SerializeToString()
            text = (json.dumps(meta, indent=2) + "\n").encode()
            _write(out / f"{name}.nb", onnx_bytes)
            _write(out / f"{name}.json", text)
            _write(out / f"{name}.kavra", onnx_bytes + kavra_entry(text))
    (out / "models.stamp").write_text("".join(f"{n}\n" for n in sorted(seen)))


if __name__ == "__main__":
    main()
