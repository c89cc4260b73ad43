// The two symbols the module exports. Filled in by the host-interface layer.
