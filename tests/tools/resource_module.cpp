// A module that holds only resources; the linker needs one object besides them.
