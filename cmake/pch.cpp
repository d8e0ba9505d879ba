// The object that the shared precompiled headers of the libraries are compiled with.
