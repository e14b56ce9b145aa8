"""The least of a host's frontend package the engine needs, for the main job on a machine
without the host application (copied into the bare host package only when it has none)."""
