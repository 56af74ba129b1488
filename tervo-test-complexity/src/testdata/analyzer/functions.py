def first(a):
    return a

def second(b):
    if b:
        return 1
    return 0
