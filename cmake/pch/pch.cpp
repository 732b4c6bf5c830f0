// The target that builds the precompiled standard headers the libraries share.
