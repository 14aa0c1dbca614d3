#!/usr/bin/perl
# Prints what Perl's Palm::PDB reads from a database file, one fact a line,
# so the tests can compare it with what they wrote:
#   name <hex bytes>
#   type <4 chars>  creator <4 chars>
#   attributes <hex 16-bit>
#   appinfo <hex bytes> | appinfo none
#   records <n>
#   record <i> <size> <attribute byte hex> <id hex> <crc32 of the data, hex>
# and with --data, after each record's line:
#   data <i> <hex bytes>
use strict;
use warnings;
use Palm::PDB;
use Palm::Raw;
use Compress::Zlib qw(crc32);

# Raw handling for resource databases too (Palm::Raw registers only records).
Palm::PDB::RegisterPRCHandlers("Palm::Raw", ["", ""]);

my $withData = @ARGV && $ARGV[0] eq "--data" ? shift : 0;
my $file = shift or die "usage: pdb_dump.pl [--data] FILE\n";
my $pdb = Palm::PDB->new;
$pdb->Load($file);

my %dbBits = (ResDB => 0x0001, ReadOnly => 0x0002, AppInfoDirty => 0x0004,
              Backup => 0x0008, OKToInstallNewer => 0x0010, ResetAfterInstall => 0x0020,
              CopyPrevention => 0x0040, Stream => 0x0080, Hidden => 0x0100,
              LaunchableData => 0x0200, Recyclable => 0x0400, Bundle => 0x0800,
              Open => 0x8000);
my $attributes = 0;
for my $k (keys %dbBits) { $attributes |= $dbBits{$k} if $pdb->{attributes}{$k}; }

printf "name %s\n", unpack("H*", $pdb->{name});
printf "type %s\n", $pdb->{type};
printf "creator %s\n", $pdb->{creator};
printf "attributes %04x\n", $attributes;
if (defined $pdb->{appinfo} && length $pdb->{appinfo}) {
  printf "appinfo %s\n", unpack("H*", $pdb->{appinfo});
} else {
  print "appinfo none\n";
}
my @records = @{$pdb->{records} || []};
printf "records %d\n", scalar @records;
my $i = 0;
for my $r (@records) {
  # Palm::PDB splits the attribute byte into flags and a category (or the
  # archive bit of a deleted record); put it back together.
  my $a = $r->{attributes};
  my $byte = 0;
  $byte |= 0x80 if $a->{expunged};
  $byte |= 0x40 if $a->{dirty};
  $byte |= 0x20 if $a->{deleted};
  $byte |= 0x10 if $a->{private};
  if (($byte & 0xa0) == 0) { $byte |= $r->{category} & 0x0f; }
  elsif ($a->{archive}) { $byte |= 0x08; }
  printf "record %d %d %02x %06x %08x\n", $i, length($r->{data}), $byte, $r->{id},
         crc32($r->{data});
  printf "data %d %s\n", $i, unpack("H*", $r->{data}) if $withData;
  ++$i;
}
