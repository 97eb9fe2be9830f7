# Write faults and pictures at the limits through the whole program.
