// The archive writer lands here.
