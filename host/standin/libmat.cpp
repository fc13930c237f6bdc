// Stand-in for the host's MAT-file library. Plug-ins are linked against it by
// name only and call nothing in it, so it exports nothing; it exists so that
// the plug-in's DT_NEEDED entry resolves the way it does in the host.
