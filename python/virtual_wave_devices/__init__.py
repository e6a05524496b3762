"""Python hosts of the virtual wave devices' automation server.

automation: any automation object late-bound, by ProgID or CLSID.
Capture and Injection: the two jobs, on VirtualDevSource and VirtualDevDest.
See docs/hosts.md.
"""

from .automation import Connection, Dispatch, initialize, pump
from .capture import Capture
from .errors import ComError
from ._hosts import Format
from .injection import Injection

__all__ = ["Capture", "ComError", "Connection", "Dispatch", "Format", "Injection", "initialize",
           "pump"]
