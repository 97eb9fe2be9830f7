# Hostile picture and folder names through the whole program.
