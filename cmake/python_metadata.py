"""Writes the dist-info of the Python package (METADATA, top_level.txt)
from its pyproject.toml and README.md:
    python_metadata.py PYTHON_FOLDER DIST_INFO_FOLDER"""

import pathlib
import sys
import tomllib

source, target = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
project = tomllib.loads((source / "pyproject.toml").read_text("utf-8"))["project"]
fields = [("Metadata-Version", "2.1"), ("Name", project["name"]), ("Version", project["version"]),
          ("Summary", project["description"]), ("License", project["license"]["text"]),
          ("Requires-Python", project["requires-python"])]
fields += [("Classifier", classifier) for classifier in project["classifiers"]]
fields.append(("Description-Content-Type", "text/markdown"))
target.mkdir(parents=True, exist_ok=True)
readme = (source / project["readme"]).read_text("utf-8")
(target / "METADATA").write_text("".join(f"{name}: {value}\n" for name, value in fields) + "\n" + readme, "utf-8")
(target / "top_level.txt").write_text("".join(name + "\n" for name in ["honmon"]), "utf-8")
