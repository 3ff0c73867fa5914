// Quartz geometry: CGFloat, points, sizes and rectangles. Foundation includes this file alone.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

extern "C" {

// 64-bit on every Mac the agent runs on.
typedef double CGFloat;

struct CGPoint {
    CGFloat x;
    CGFloat y;
};
typedef struct CGPoint CGPoint;
struct CGSize {
    CGFloat width;
    CGFloat height;
};
typedef struct CGSize CGSize;
struct CGRect {
    CGPoint origin;
    CGSize size;
};
typedef struct CGRect CGRect;

extern const CGPoint CGPointZero;
extern const CGSize CGSizeZero;
extern const CGRect CGRectZero;

static inline CGPoint CGPointMake(CGFloat x, CGFloat y)
{
    CGPoint p;
    p.x = x;
    p.y = y;
    return p;
}
static inline CGSize CGSizeMake(CGFloat width, CGFloat height)
{
    CGSize s;
    s.width = width;
    s.height = height;
    return s;
}
static inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height)
{
    CGRect r;
    r.origin.x = x;
    r.origin.y = y;
    r.size.width = width;
    r.size.height = height;
    return r;
}
// Fills the rectangle from a dictionary made by CGRectCreateDictionaryRepresentation (the window
// list's bounds are one); false when the dictionary holds no rectangle.
bool CGRectMakeWithDictionaryRepresentation(CFDictionaryRef dict, CGRect* rect);

}  // extern "C"
