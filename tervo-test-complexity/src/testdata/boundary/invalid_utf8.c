uint8_t broken = 1; /* ÿ */
