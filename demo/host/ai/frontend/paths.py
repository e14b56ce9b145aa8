"""Workspace registry of a machine without the host application: no workspaces."""
import json


def load_workspaces(path):
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError):
        return []
    return [w for w in data if isinstance(w, str)] if isinstance(data, list) else []
