Validate a Quorvel program; returns `(errors, warnings)`, two lists of
