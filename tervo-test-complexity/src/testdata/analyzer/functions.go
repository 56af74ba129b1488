package main

func first(a int) int { return a }
