"""python -m difrak_scans: the difrak command."""

import sys

from .cli import main

sys.exit(main())
