"""The exceptions of the package."""


class ComError(Exception):
    """A failed call of an automation object.

    hresult is the status as an unsigned number (0x80004005 for E_FAIL),
    description and source the object's error information (empty without
    any), member the member that failed and status the status in words.
    """

    def __init__(self, hresult, description="", source="", member="", status=""):
        self.hresult = hresult & 0xFFFFFFFF
        self.description = description
        self.source = source
        self.member = member
        self.status = status or "0x%08X" % self.hresult
        text = description or self.status
        if description:
            text += " [%s]" % self.status
        super().__init__("%s: %s" % (member, text) if member else text)
