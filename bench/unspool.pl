#!/usr/bin/perl
# UNSPOOL as a perl one-liner does it, for comparison: in every line that begins with &H or &h,
# each hexadecimal literal becomes a binary one. Reads standard input, writes standard output.
use strict;
use warnings;
binmode STDIN;
binmode STDOUT;
my %bits = map { (sprintf('%X', $_) => sprintf('%04b', $_), sprintf('%x', $_) => sprintf('%04b', $_)) } 0 .. 15;
while (my $line = <STDIN>) {
  $line =~ s{&[Hh]([0-9A-Fa-f]*)}{ my $digits = $1; $digits =~ s/(.)/$bits{$1}/g; "&b$digits" }ge
    if $line =~ /^&[Hh]/;
  print $line;
}
