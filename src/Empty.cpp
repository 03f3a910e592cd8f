// Keeps a layer without code of its own linkable.
