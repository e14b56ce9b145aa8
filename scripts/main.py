"""Loads ai.deliberation as a host would and reports what the engine sees here."""
import json
import sys

import ai.deliberation as d


def main():
    report = {
        "module": d.__file__,
        "models_config": str(d.MODELS_CONFIG),
        "availability_cache": d.MODEL_AVAILABILITY_FILE,
        "cli_timeout_seconds": d.DELIBERATE_CLI_TIMEOUT_SECONDS,
        "model_timeout_seconds": d.DELIBERATE_MODEL_TIMEOUT_SECONDS,
    }
    for name in ("configure_models", "get_deliberation_status", "model_availability_status"):
        fn = getattr(d, name, None)
        if fn is not None:
            report[name] = fn()
    json.dump(report, sys.stdout, indent=2)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
