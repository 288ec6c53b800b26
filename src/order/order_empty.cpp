// placeholder until the subsystem is built
